/*
 * Builds a small dialog with a heading, an explanation, the folder's path and two buttons, and
 * shows it without blocking the caller. The constructor is private, so present is the way in: it
 * creates the dialog on the heap, as its delete-on-close attribute requires. The path is kept
 * twice, in a form for display in the label and unchanged in path_ for copying.
 */
#include "window/PathAlert.h"

#include "look/AlertLook.h"
#include "language/AppLanguage.h"
#include "platform/BWKProduct.h"
#include "window/ElidedLabel.h"
#include "window/ViewStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int textWidth = 360;
}

PathAlert::PathAlert(const QString& path, QWidget* window) : QDialog(window), path_(path)
{
    // Closing or accepting the dialog deletes it, so a pointer returned by present must not be
    // used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(BWKProduct::name));
    // Without a window there is nothing to be modal to, so the alert then blocks the whole
    // application.
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* heading = ViewStyle::label(ViewStyle::body(QFont::Bold), ViewStyle::primary(), true, this);
    heading->setText(AppLanguage::choose("Ordner konnte nicht geöffnet werden", "Could not open the folder"));
    auto* message = ViewStyle::label(ViewStyle::callout(), ViewStyle::primary(0.85), true, this);
    message->setText(AppLanguage::choose("Kein Dateimanager hat geantwortet. Du findest den Ordner hier:",
                                     "No file manager answered. You can find the folder here:"));
    pathLabel_ = ViewStyle::label(ViewStyle::callout(QFont::DemiBold), ViewStyle::primary(), true, this);
    pathLabel_->setText(ElidedLabel::visibleForm(path));
    pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (QLabel* label : {heading, message, pathLabel_})
        label->setFixedWidth(textWidth);
    column->addWidget(heading);
    column->addWidget(message);
    column->addWidget(pathLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    copy_ = new QPushButton(AppLanguage::choose("Pfad kopieren", "Copy path"), this);
    // Push buttons in a dialog are auto-default; with that off here, Enter still goes to OK while
    // this button has the focus.
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, [this] {
        // Takes the stored path and not the label's text, which may contain symbols in place of
        // line feeds.
        QGuiApplication::clipboard()->setText(path_);
        copy_->setText(AppLanguage::choose("Kopiert", "Copied"));
    });
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(copy_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    AlertLook::apply(this);
}

PathAlert* PathAlert::present(const QString& path, QWidget* window)
{
    auto* alert = new PathAlert(path, window);
    // Returns at once, unlike exec(), so the caller goes on while the alert is open.
    alert->QDialog::show();
    alert->raise();
    alert->activateWindow();
    return alert;
}

#include "look/AlertLook.h"

#include "look/FocusRing.h"
#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/ParvelaPopupFrame.h"
#include "look/StandardControlStyle.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace AlertLook {

namespace {

constexpr int headingSize = 15;
constexpr int textSize = 13;

void styleMessageBoxTexts(QMessageBox* box)
{
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        heading->setFont(GlassStyle::systemFont(headingSize, QFont::Bold));
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        message->setFont(GlassStyle::systemFont(textSize));
}

} // namespace

void styleButton(QAbstractButton* button, bool isDefault)
{
    if (isDefault) {
        GreenActionStyle::apply(button);
    } else {
        StandardControlStyle::apply(button);
        button->setFont(GlassStyle::systemFont(textSize, QFont::Medium));
    }
}

void apply(QWidget* dialog)
{
    if (!dialog)
        return;
    GlassStyle::applyDarkPalette(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setFont(GlassStyle::systemFont(textSize));
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        styleMessageBoxTexts(box);
        // A box whose default is chosen only when shown (one standard button) gets it green now.
        QAbstractButton* primary = box->defaultButton();
        if (!primary && box->buttons().size() == 1)
            primary = box->buttons().front();
        for (QAbstractButton* button : box->buttons())
            styleButton(button, button == primary);
    } else {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            styleButton(button, button->isDefault());
    }
    FocusRing::enable(dialog);
    ParvelaPopupFrame::install(dialog);
}

} // namespace AlertLook

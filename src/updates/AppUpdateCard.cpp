/*
 * Shows the installed version, the automatic-check box and the check button, and turns clicks into
 * calls on the update controller. The constructor builds the widgets mostly without text and
 * connects both change signals to refresh(), which fills in texts and states and ends with
 * applyColours(). A click writes only to the controller, whose changed signal then brings the new
 * state back through refresh(). Palette changes take a shorter path that redoes just the colours.
 */
#include "updates/AppUpdateCard.h"

#include "language/AppLanguage.h"
#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/SymbolIcon.h"
#include "platform/BWKVersion.h"
#include "platform/OwnBundle.h"
#include "updates/AppUpdates.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int headlineSize = 13;
constexpr int bodySize = 14;
constexpr int captionSize = 10;

} // namespace

// The controller is held by reference and not owned, so one passed in must outlive the card.
AppUpdateCard::AppUpdateCard(AppUpdates* updates, std::filesystem::path bundle, QWidget* parent)
    : QWidget(parent), updates_(updates ? *updates : AppUpdates::shared()),
      bundle_(bundle.empty() ? OwnBundle::url() : std::move(bundle))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    symbol_ = new QLabel;
    // Reads the same in both languages, so refresh() leaves it alone.
    title_ = new QLabel(QStringLiteral("Updates"));
    title_->setFont(GlassStyle::systemFont(headlineSize, QFont::DemiBold));
    heading->addWidget(symbol_);
    heading->addWidget(title_);
    heading->addStretch();
    column->addLayout(heading);

    version_ = new QLabel;
    version_->setFont(GlassStyle::systemFont(bodySize));
    column->addWidget(version_);

    automatic_ = new QCheckBox;
    automatic_->setFont(GlassStyle::systemFont(bodySize));
    // clicked comes from the user's press and not from setChecked(), so refresh() cannot write the
    // setting back.
    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) { updates_.setAutomaticChecks(on); });
    column->addWidget(automatic_, 0, Qt::AlignLeft);

    check_ = new QPushButton;
    GreenActionStyle::apply(check_);
    connect(check_, &QPushButton::clicked, this, [this] { updates_.check(); });
    column->addWidget(check_, 0, Qt::AlignLeft);

    note_ = new QLabel;
    note_->setFont(GlassStyle::systemFont(captionSize));
    note_->setWordWrap(true);
    column->addWidget(note_);

    connect(&updates_, &AppUpdates::changed, this, &AppUpdateCard::refresh);
    connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, this, &AppUpdateCard::refresh);
    refresh();
}

void AppUpdateCard::refresh()
{
    version_->setText(AppLanguage::choose("Installiert: Version ", "Installed: version ") +
                      QString::fromStdString(BWKVersion::of(bundle_)) + QStringLiteral(" · Build ") +
                      QString::fromStdString(BWKVersion::buildOf(bundle_)));
    {
        // Keeps toggled from reaching listeners attached through automaticBox(), which would take
        // a refresh for the user's choice.
        const QSignalBlocker quiet(automatic_);
        automatic_->setText(AppLanguage::choose("Automatisch nach Updates suchen", "Automatically check for updates"));
        automatic_->setChecked(updates_.automaticChecks());
    }
    check_->setText(AppLanguage::choose("Nach Updates suchen …", "Check for Updates…"));
    check_->setEnabled(updates_.canCheck() && !updates_.operationInProgress());
    note_->setText(AppLanguage::choose("Du entscheidest, wann ein Update installiert wird.",
                                       "You choose when to install an update."));
    applyColours();
}

void AppUpdateCard::applyColours()
{
    const QColor primary = palette().color(QPalette::WindowText);
    // A pixmap has its colour and pixel density drawn in, so it must be made anew for each
    // palette.
    symbol_->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.triangle.2.circlepath"), QSize(16, 16), primary,
                                          devicePixelRatioF()));
    QColor faded = primary;
    faded.setAlphaF(0.8f);
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::WindowText, faded);
    note_->setPalette(notePalette);
}

void AppUpdateCard::changeEvent(QEvent* event)
{
    // The note's palette is set on the child, which gets its own event, so applyColours() does not
    // call itself through here.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

/*
 * Shows what a cleanup will change and passes on the answer. The constructor lays out four empty
 * paragraphs, and refresh() fills them from the window state, so it can run again whenever the
 * state or language changes. Both answers set `confirm` to false in that state, and only accept()
 * goes on to emit confirmed().
 */
#include "window/ConfirmationSheet.h"

#include "window/CleanupAction.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QPushButton>

ConfirmationSheet::ConfirmationSheet(TrimWindowState& state, const QPixmap& icon, QWidget* parent,
                                     bool quitsThroughWindows)
    : SheetDialog(icon, QStringLiteral("sparkles"), parent), state_(state), quitsThroughWindows_(quitsThroughWindows)
{
    summary_ = addParagraph(ViewStyle::body(), ViewStyle::primary());
    estimate_ = addParagraph(ViewStyle::body(QFont::DemiBold), ViewStyle::primary());
    openApps_ = addParagraph(ViewStyle::body(), ViewStyle::primary());
    backup_ = addParagraph(ViewStyle::callout(QFont::DemiBold), ViewStyle::systemGreen());
    refresh();
}

void ConfirmationSheet::refresh()
{
    const bool english = state_.english();
    const bool backup = state_.backup();
    titleLabel()->setText(CleanupAction::Confirmation::title(english));
    summary_->setText(CleanupAction::Confirmation::summary(int(state_.selectedLanguages().size()),
                                                           int(state_.selectedArchitectures().size()), english));
    estimate_->setText(CleanupAction::Confirmation::estimate(state_.bytes(state_.selectedEstimate()), english));
    openApps_->setText(CleanupAction::Confirmation::openApps(english, quitsThroughWindows_));
    backup_->setText(CleanupAction::Confirmation::backupLine(backup, english));
    // The constructor's green is just a start value; the colour follows the backup setting at each
    // refresh.
    ViewStyle::setTextColor(backup_, backup ? ViewStyle::systemGreen() : ViewStyle::systemOrange());
    cancelButton()->setText(CleanupAction::Confirmation::cancelButton(english));
    confirmButton()->setText(CleanupAction::Confirmation::confirmButton(backup, english));
    // Comes last, because the height needed depends on all the texts set above.
    fitToTexts();
}

void ConfirmationSheet::accept()
{
    QDialog::accept();
    // Makes ContentView hide this sheet and schedule its deletion. Deletion waits for the event
    // loop, so the object still exists for the signal that follows.
    state_.setConfirm(false);
    emit confirmed();
}

void ConfirmationSheet::reject()
{
    QDialog::reject();
    state_.setConfirm(false);
}

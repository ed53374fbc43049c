/*
 * Turns a SheetDialog into the question before a restore or a deletion. The constructor adds three
 * paragraphs and colours the confirm button by kind, then refresh() writes the texts from
 * BackupTexts. The sheet only asks: nothing here touches a backup, and the entries stay readable
 * through entries().
 */
#include "window/BackupSheet.h"

#include "language/AppLanguage.h"
#include "look/StandardControlStyle.h"
#include "look/SymbolIcon.h"
#include "window/BackupTexts.h"
#include "window/ViewStyle.h"

#include <QLabel>
#include <QPushButton>

// For restore and remove, `entries` must hold at least one backup, because refresh() takes the
// first without checking. Only removeOlder does without that.
BackupSheet::BackupSheet(Kind kind, std::vector<BackupCatalog::Entry> entries, const QPixmap& icon, QWidget* parent)
    : SheetDialog(icon, kind == Kind::restore ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("minus.circle"),
                  parent),
      kind_(kind), entries_(std::move(entries))
{
    summary_ = addParagraph(ViewStyle::body(), ViewStyle::primary());
    detail_ = addParagraph(ViewStyle::body(), ViewStyle::primary());
    note_ = addParagraph(ViewStyle::callout(QFont::DemiBold), ViewStyle::systemGreen());
    // Deleting is not the green way forward: the button says in red that something goes for good.
    if (kind_ != Kind::restore) {
        StandardControlStyle::applyDestructive(confirmButton());
        confirmButton()->setIcon(SymbolIcon::icon(QStringLiteral("minus.circle"), StandardControlStyle::destructiveRed));
    }
    refresh();
}

void BackupSheet::refresh()
{
    const bool english = AppLanguage::english();
    cancelButton()->setText(BackupTexts::cancel(english));
    if (kind_ == Kind::restore) {
        // A restore concerns one backup, so further entries would be ignored.
        const BackupCatalog::Entry& entry = entries_.front();
        titleLabel()->setText(BackupTexts::restoreTitle(entry, english));
        summary_->setText(BackupTexts::restoreSummary(entry, english));
        detail_->setText(BackupTexts::restoreOpenApp(english));
        note_->setText(BackupTexts::restoreKeepsCurrent(english));
        confirmButton()->setText(BackupTexts::restoreConfirm(english));
        // Without an original place there is nothing to put back.
        confirmButton()->setEnabled(!entry.origin.empty());
    } else {
        // Both kinds of deletion share this branch: one backup is named in the title, the older
        // ones are summed up in the paragraph below.
        const bool one = kind_ == Kind::remove;
        titleLabel()->setText(one ? BackupTexts::deleteTitle(entries_.front(), english) : BackupTexts::deleteOlderTitle(english));
        summary_->setText(one ? BackupTexts::deleteSummary(entries_.front(), english)
                              : BackupTexts::deleteOlderSummary(entries_, english));
        // The detail speaks of quitting and reopening the app, which only a restore does.
        detail_->setVisible(false);
        note_->setText(BackupTexts::deleteKeepsApps(english));
        confirmButton()->setText(BackupTexts::deleteConfirm(entries_.size(), english));
    }
    // Must come last, since the space needed depends on the texts just set and on which paragraphs
    // are shown.
    fitToTexts();
}

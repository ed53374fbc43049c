#pragma once
#include "clean/BackupCatalog.h"
#include "window/SheetDialog.h"

#include <vector>

class QLabel;

// The question before a backup is restored or deleted, in the look of the cleanup's sheet: what
// is restored where, or which backups go and how much they hold, then Cancel and the action.
class BackupSheet : public SheetDialog {
    Q_OBJECT
public:
    enum class Kind { restore, remove, removeOlder };

    // `entries`: the one backup to restore or delete, or the backups older than 30 days.
    BackupSheet(Kind kind, std::vector<BackupCatalog::Entry> entries, const QPixmap& icon, QWidget* parent);

    // Every text in the language of the moment.
    void refresh();

    Kind kind() const { return kind_; }
    const std::vector<BackupCatalog::Entry>& entries() const { return entries_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* noteLabel() const { return note_; }

private:
    Kind kind_;
    std::vector<BackupCatalog::Entry> entries_;
    QLabel* summary_;
    QLabel* detail_;
    QLabel* note_;
};

#pragma once
#include "clean/BackupCatalog.h"
#include "lifecycle/RestoreRun.h"
#include "platform/WorkerThread.h"
#include "window/BackupSheet.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class BackupRow;
class BackupsTotalCard;
class Card;
class QLabel;
class QVBoxLayout;
class SymbolLabel;
class TrimWindowState;

// What the backups view works with; every empty field means this machine's own.
struct BackupsViewOptions {
    std::filesystem::path root;                                 // empty: the cleanup's backup folder
    RestoreRun::Options restore;                                // its language is the window's at the start
    WorkerThread::Start startWorker;                            // reading and deleting; empty: a new thread
    std::function<std::chrono::system_clock::time_point()> now; // empty: the system clock
};

// The backups page: a card with the total and "Delete all older than 30 days…", then one row per
// backup, newest first, or a card saying there are none. The list is read on a worker thread;
// restoring and deleting go through a sheet first. A restore makes the window busy (so scan and
// cleanup wait) and is refused while the window is busy or another operation runs.
class BackupsView : public QWidget {
    Q_OBJECT
public:
    using Options = BackupsViewOptions;

    BackupsView(TrimWindowState& state, Options options, QPixmap icon, QWidget* parent = nullptr);

    // Reads the list anew on a worker thread; a read still running is overtaken.
    void reload();
    // Texts and enabled states in the language of the moment (an open sheet too).
    void refresh();
    // Marks the rows of these backup folders (those of the apps a cut-off cleanup was changing) and
    // shows the first of them once the list is read.
    void markInterrupted(std::vector<std::filesystem::path> backups);

    // Asks through a sheet before anything changes.
    void askRestore(const BackupCatalog::Entry& entry);
    void askDelete(const BackupCatalog::Entry& entry);
    void askDeleteOlder();
    // What the sheets start once confirmed.
    void restore(const BackupCatalog::Entry& entry);
    void remove(std::vector<BackupCatalog::Entry> entries);

    std::filesystem::path root() const;
    bool loading() const { return loading_; }
    bool working() const { return working_; }
    bool restoring() const { return restoring_; }
    const std::vector<BackupCatalog::Entry>& entries() const { return entries_; }
    std::vector<BackupCatalog::Entry> olderEntries() const;
    const QList<BackupRow*>& rows() const { return rows_; }
    BackupsTotalCard* totalCard() const { return total_; }
    Card* emptyCard() const { return empty_; }
    Card* listCard() const { return list_; }
    // The open sheet; null when none.
    BackupSheet* sheet() const { return sheet_; }

signals:
    // A new list has been shown.
    void loaded();
    // A marked row should come into sight.
    void rowToShow(QWidget* row);

private:
    void show(std::vector<BackupCatalog::Entry> entries, const std::optional<std::string>& failure);
    void rebuildRows();
    void applyMarks();
    void openSheet(BackupSheet* sheet);
    void finishRestore(const BackupCatalog::Entry& entry, const RestoreRun::Outcome& outcome);
    bool actionsEnabled() const;

    TrimWindowState& state_;
    Options options_;
    QPixmap icon_;
    BackupsTotalCard* total_;
    Card* empty_;
    SymbolLabel* emptyHeading_;
    QLabel* emptyText_;
    Card* list_;
    SymbolLabel* listHeading_;
    QVBoxLayout* rowLayout_;
    QList<BackupRow*> rows_;
    std::vector<BackupCatalog::Entry> entries_;
    std::vector<std::filesystem::path> markedBackups_;
    bool showMarked_ = false;
    QPointer<BackupSheet> sheet_;
    unsigned generation_ = 0;
    bool loading_ = false;
    bool loadedOnce_ = false;
    bool working_ = false;
    bool restoring_ = false;
};

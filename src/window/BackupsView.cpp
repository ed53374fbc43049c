/*
 * Shows the list of backups and carries out restoring and deleting. reload() reads the catalog on
 * a worker and posts the result to show(), which rebuilds the rows; refresh() only updates texts
 * and enabled states from the current members. An action goes from a row or the total card to a
 * sheet, from its acceptance to restore() or remove(), and ends in another reload(). The flags
 * loading_ and working_ and the window's busy state together lock the buttons. Members are touched
 * on the GUI thread only: workers get copies and answer through post().
 */
#include "window/BackupsView.h"

#include "clean/BundleBackup.h"
#include "lifecycle/OperationFlag.h"
#include "language/AppLanguage.h"
#include "platform/Errors.h"
#include "window/AppNameOrder.h"
#include "window/BackupRow.h"
#include "window/BackupSheet.h"
#include "window/BackupTexts.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/BackupsTotalCard.h"
#include "window/Card.h"
#include "window/SymbolLabel.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Runs `apply` on the GUI thread; dropped once the view is gone.
template <typename Apply>
void post(const QPointer<BackupsView>& view, Apply apply)
{
    // The null check runs inside the queued call, on the GUI thread where the view is destroyed,
    // so the view cannot vanish between the check and the use. The lambda is mutable so that
    // `apply` can move its captured data out.
    QMetaObject::invokeMethod(
        qApp, [view, apply = std::move(apply)]() mutable { if (view) apply(*view); }, Qt::QueuedConnection);
}

bool samePath(const fs::path& a, const fs::path& b)
{
    // An empty path means "unknown" and matches nothing, not even another empty one.
    if (a.empty() || b.empty())
        return false;
    // Comparing the spelling first avoids disk access: "/a/b/../c" and "/a/c" already match here.
    if (a.lexically_normal() == b.lexically_normal())
        return true;
    // Differently spelled paths may still meet through symbolic links. The weak form also accepts
    // paths whose last parts no longer exist; an error counts as "not the same".
    std::error_code error;
    const fs::path canonicalA = fs::weakly_canonical(a, error);
    if (error)
        return false;
    const fs::path canonicalB = fs::weakly_canonical(b, error);
    return !error && canonicalA == canonicalB;
}

bool containsPath(const std::vector<fs::path>& paths, const fs::path& path)
{
    return std::any_of(paths.begin(), paths.end(), [&](const fs::path& p) { return samePath(p, path); });
}

// The applications view shows the restored bundle as it is now; a selection of the replaced
// record would point at something no longer on disk.
void applyRescan(TrimWindowState& state, const AppScan& rescan)
{
    // Before the first scan there is no list to correct, and adding one app would make it look
    // like a complete result.
    if (!state.hasScanned())
        return;
    std::vector<AppScan> scans = state.scans();
    const auto same = std::find_if(scans.begin(), scans.end(), [&](const AppScan& s) { return samePath(s.url, rescan.url); });
    if (same != scans.end()) {
        std::set<std::string> languages = state.selectedLanguages();
        std::set<std::string> architectures = state.selectedArchitectures();
        // Both selections are keyed by the old record's id, so they are cleared before that record
        // is overwritten below.
        languages.erase(same->id);
        architectures.erase(same->id);
        state.setSelectedLanguages(std::move(languages));
        state.setSelectedArchitectures(std::move(architectures));
        *same = rescan;
    } else {
        scans.push_back(rescan);
    }
    // The restored app may be new to the list or carry another name, so the order is made anew.
    AppNameOrder::sortByName(scans);
    state.setScans(std::move(scans));
}

} // namespace

BackupsView::BackupsView(TrimWindowState& state, Options options, QPixmap icon, QWidget* parent)
    : QWidget(parent), state_(state), options_(std::move(options)), icon_(std::move(icon))
{
    // olderEntries() calls this without checking, so it must hold a function from here on.
    if (!options_.now)
        options_.now = [] { return std::chrono::system_clock::now(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    total_ = new BackupsTotalCard(this);
    connect(total_, &BackupsTotalCard::deleteOlderRequested, this, &BackupsView::askDeleteOlder);
    column->addWidget(total_);

    empty_ = new Card(this);
    emptyHeading_ = new SymbolLabel(QStringLiteral("info.circle"), ViewStyle::headline(), ViewStyle::primary(), empty_);
    empty_->content()->addWidget(emptyHeading_);
    emptyText_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), true, empty_);
    empty_->content()->addWidget(emptyText_);
    column->addWidget(empty_);

    list_ = new Card(this);
    listHeading_ = new SymbolLabel(QStringLiteral("arrow.triangle.2.circlepath"), ViewStyle::headline(), ViewStyle::primary(), list_);
    list_->content()->addWidget(listHeading_);
    rowLayout_ = new QVBoxLayout;
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(4);
    list_->content()->addLayout(rowLayout_);
    column->addWidget(list_);

    connect(&state_, &TrimWindowState::busyChanged, this, &BackupsView::refresh);
    // Comes last because refresh() touches all the widgets made above. Nothing is read yet: until
    // the first reload() has finished, the total card shows the loading text and both other cards
    // stay hidden.
    refresh();
}

fs::path BackupsView::root() const
{
    // A given root wins over the default; if there is no default either, the result is empty and
    // callers must cope with that.
    if (!options_.root.empty())
        return options_.root;
    return BundleBackup::defaultRoot().value_or(fs::path());
}

void BackupsView::reload()
{
    // Each read carries its own number. If a second reload() starts while read 1 is running,
    // generation_ becomes 2, and the late result of read 1 is dropped when it arrives.
    const unsigned generation = ++generation_;
    loading_ = true;
    refresh();
    const fs::path folder = root();
    const bool english = state_.english();
    // Everything the worker needs is copied in, as the view may be gone before the read ends.
    auto read = [view = QPointer<BackupsView>(this), folder, generation, english] {
        std::vector<BackupCatalog::Entry> entries;
        std::optional<std::string> failure;
        try {
            if (!folder.empty()) {
                // Tidying comes before listing, so the leftovers do not turn up as entries.
                BackupCatalog::tidy(folder); // what a deletion cut off left
                entries = BackupCatalog::list(folder);
            }
        } catch (...) {
            // An exception must not leave the worker; it travels on as text beside an empty list.
            failure = localizedDescription(std::current_exception(), english);
        }
        post(view, [entries = std::move(entries), failure, generation](BackupsView& v) mutable {
            // Compared on the GUI thread, where generation_ is also raised, so no lock is needed.
            if (generation == v.generation_)
                v.show(std::move(entries), failure);
        });
    };
    try {
        WorkerThread::start(options_.startWorker, std::move(read));
    } catch (...) {
        // When the worker could not be started, the failure is shown directly; otherwise loading_
        // would stay set and the buttons locked.
        show({}, localizedDescription(std::current_exception(), english));
    }
}

void BackupsView::show(std::vector<BackupCatalog::Entry> entries, const std::optional<std::string>& failure)
{
    loading_ = false;
    // Set after a failed read too, so the page leaves its loading state and the empty card can
    // appear.
    loadedOnce_ = true;
    entries_ = std::move(entries);
    if (failure)
        state_.setStatus(BackupTexts::readFailed(*failure, state_.english()));
    // Rows are rebuilt before refresh(), which gives the new ones their enabled state.
    rebuildRows();
    refresh();
    emit loaded();
    // The wish to show a marked row outlives lists without one; it is dropped once a row has been
    // announced, so later reloads do not scroll again.
    if (showMarked_) {
        const auto marked = std::find_if(rows_.begin(), rows_.end(), [](const BackupRow* row) { return row->isMarked(); });
        if (marked != rows_.end()) {
            showMarked_ = false;
            emit rowToShow(*marked);
        }
    }
}

void BackupsView::rebuildRows()
{
    for (BackupRow* row : rows_) {
        rowLayout_->removeWidget(row);
        // Deferred, so a row whose own signal is still being handled is not destroyed under it.
        row->deleteLater();
    }
    rows_.clear();
    for (const auto& entry : entries_) {
        auto* row = new BackupRow(entry, list_);
        connect(row, &BackupRow::restoreRequested, this, &BackupsView::askRestore);
        connect(row, &BackupRow::deleteRequested, this, &BackupsView::askDelete);
        rowLayout_->addWidget(row);
        rows_.append(row);
    }
    // New rows carry no mark, so the remembered folders are applied again after each rebuild.
    applyMarks();
}

void BackupsView::markInterrupted(std::vector<fs::path> backups)
{
    markedBackups_ = std::move(backups);
    // The rows present now are marked at once, but bringing one into sight waits for the next
    // show().
    showMarked_ = true;
    applyMarks();
}

void BackupsView::applyMarks()
{
    for (BackupRow* row : rows_) {
        const auto& entry = row->entry();
        row->setMarked(containsPath(markedBackups_, entry.folder));
    }
}

bool BackupsView::actionsEnabled() const
{
    return !state_.busy() && !working_ && !loading_;
}

std::vector<BackupCatalog::Entry> BackupsView::olderEntries() const
{
    return BackupCatalog::olderThan(entries_, options_.now(), BackupTexts::oldAfterDays);
}

void BackupsView::refresh()
{
    const bool english = AppLanguage::english();
    const bool enabled = actionsEnabled();
    const bool any = !entries_.empty();
    // During a later reload the old rows stay visible but locked, while the total says loading.
    // The button also needs at least one entry past the age limit.
    total_->refresh(!loadedOnce_ || loading_, entries_.size(), BackupCatalog::totalBytes(entries_), root(),
                    enabled && !olderEntries().empty());
    // Hidden until a first read has finished, so the page does not claim there are no backups too
    // early.
    empty_->setVisible(loadedOnce_ && !any);
    emptyHeading_->setText(BackupTexts::emptyHeading(english));
    emptyText_->setText(BackupTexts::emptyText(english));
    list_->setVisible(any);
    listHeading_->setText(BackupTexts::listHeading(english));
    for (BackupRow* row : rows_)
        row->refresh(enabled);
    if (sheet_)
        sheet_->refresh();
}

void BackupsView::openSheet(BackupSheet* sheet)
{
    // One sheet at a time: a second request is discarded unopened. sheet_ clears itself when the
    // finished sheet is deleted.
    if (sheet_) {
        sheet->deleteLater();
        return;
    }
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

void BackupsView::askRestore(const BackupCatalog::Entry& entry)
{
    auto* sheet = new BackupSheet(BackupSheet::Kind::restore, {entry}, icon_, this);
    // The entry is captured by value because a reload may replace the row and entries_ while the
    // sheet is open.
    connect(sheet, &QDialog::accepted, this, [this, entry] { restore(entry); });
    openSheet(sheet);
}

void BackupsView::askDelete(const BackupCatalog::Entry& entry)
{
    auto* sheet = new BackupSheet(BackupSheet::Kind::remove, {entry}, icon_, this);
    connect(sheet, &QDialog::accepted, this, [this, entry] { remove({entry}); });
    openSheet(sheet);
}

void BackupsView::askDeleteOlder()
{
    std::vector<BackupCatalog::Entry> older = olderEntries();
    if (older.empty())
        return;
    auto* sheet = new BackupSheet(BackupSheet::Kind::removeOlder, older, icon_, this);
    // Deletes exactly the entries the sheet was given, even if time passing would put more beyond
    // the limit by now.
    connect(sheet, &QDialog::accepted, this, [this, older] { remove(older); });
    openSheet(sheet);
}

void BackupsView::remove(std::vector<BackupCatalog::Entry> entries)
{
    if (entries.empty() || working_)
        return;
    // Set before the worker starts, so a second call is turned away until the result is back.
    working_ = true;
    refresh();
    const bool english = state_.english();
    const fs::path folder = root();
    auto work = [view = QPointer<BackupsView>(this), entries = std::move(entries), folder, english] {
        std::size_t removed = 0;
        std::optional<std::string> failure;
        for (const auto& entry : entries) {
            try {
                BackupCatalog::remove(entry, english);
                ++removed;
            } catch (...) {
                // One failure does not stop the rest, and the first reason is kept. If the second
                // of three entries fails, the other two are still deleted, but the status reports
                // the failure instead of the count.
                if (!failure)
                    failure = localizedDescription(std::current_exception(), english);
            }
        }
        // Measured after the deletions. If it cannot be read, the value stays empty and the status
        // gets no figure.
        std::optional<std::uint64_t> free;
        std::error_code error;
        const fs::space_info space = fs::space(folder.empty() ? fs::path("/") : folder, error);
        if (!error)
            free = space.available;
        post(view, [removed, failure, free, english](BackupsView& v) {
            v.working_ = false;
            v.state_.setStatus(failure ? BackupTexts::deleteFailed(*failure, english)
                                       : BackupTexts::deleted(removed, free, english));
            // The list is read again even after a failure, since some entries may be gone.
            v.reload();
        });
    };
    try {
        WorkerThread::start(options_.startWorker, std::move(work));
    } catch (...) {
        // No result will be posted in this case, so the lock is released here.
        working_ = false;
        state_.setStatus(BackupTexts::deleteFailed(localizedDescription(std::current_exception(), english), english));
        refresh();
    }
}

void BackupsView::restore(const BackupCatalog::Entry& entry)
{
    const bool english = state_.english();
    // Checked again here because another operation may have begun while the sheet was open. The
    // busy state is left alone, as it belongs to that operation.
    if (state_.busy() || OperationFlag::shared().running()) {
        state_.setStatus(BackupTexts::restoreRefused(english));
        return;
    }
    restoring_ = true;
    // From here on the window stays busy until finishRestore() releases it.
    state_.setBusy(true);
    state_.setStatus(BackupTexts::restoring(entry, english));
    RestoreRun::Options options = options_.restore;
    options.english = english;
    RestoreRun::Callbacks callbacks;
    const QPointer<BackupsView> view(this);
    callbacks.status = [view](const std::string& status) {
        if (view)
            view->state_.setStatus(QString::fromStdString(status));
    };
    callbacks.finished = [view, entry](RestoreRun::Outcome outcome) {
        if (view)
            view->finishRestore(entry, outcome);
    };
    RestoreRun::start(entry, std::move(options), std::move(callbacks));
}

void BackupsView::finishRestore(const BackupCatalog::Entry& entry, const RestoreRun::Outcome& outcome)
{
    const bool english = state_.english();
    restoring_ = false;
    // The application list is corrected before the window stops being busy, so no action starts
    // from the old record.
    if (outcome.rescan)
        applyRescan(state_, *outcome.rescan);
    QString status = outcome.error ? BackupTexts::restoreFailed(entry, *outcome.error, english)
                                   : BackupTexts::restored(entry, outcome.verified, outcome.notSigned, english);
    // The note joins the status text, and so also appears in the failure notice below.
    if (!outcome.note.empty())
        status += QLatin1Char(' ') + QString::fromStdString(outcome.note);
    state_.setStatus(status, outcome.error.has_value());
    state_.setBusy(false);
    // A status line is easily missed, and a failed restore leaves the app as it was: the user is told.
    if (outcome.error)
        CleanupCompletionPresenter::shared().present(BackupTexts::restoreFailedTitle(english), status,
                                                     BackupTexts::ok(english));
    reload();
}

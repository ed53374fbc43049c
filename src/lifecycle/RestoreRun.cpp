#include "lifecycle/RestoreRun.h"

#include "clean/BackupRestore.h"
#include "clean/BundleCleaner.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/OperationFlag.h"
#include "lifecycle/RunLock.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "scan/BundleScanner.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <chrono>
#include <set>

namespace fs = std::filesystem;

namespace RestoreRun {
namespace {

const char* const dot = " · ";

// One restore: captured at its start; the worker owns `plan`, `placed` and the outcome until it
// hands over to the GUI thread.
struct Run {
    BackupCatalog::Entry backup;
    Options options;
    Callbacks callbacks;
    std::optional<OperationFlag::Hold> operation; // none when it was refused for another operation
    std::optional<RunLock> lock;                  // held from the plan to the end
    std::optional<fs::path> journal;              // none: no data folder, or it could not be written
    CleanupJournal::Record journalRecord;
    std::shared_ptr<CleanupAppLifecycle> coordinator;
    std::shared_ptr<Run> self; // keeps the run alive across the coroutines' suspensions
    std::optional<BackupRestore::Plan> plan;
    bool quit = false; // the app was running and was quit for the restore
    Outcome outcome;

    std::string text(const std::string& de, const std::string& en) const { return AppText::choose(options.english, de, en); }
    void status(const std::string& text) const
    {
        if (callbacks.status)
            callbacks.status(text);
    }
};

void postStatus(const std::shared_ptr<Run>& run, const std::string& status)
{
    QMetaObject::invokeMethod(qApp, [run, status] { run->status(status); }, Qt::QueuedConnection);
}

// Lowers the flag, lets go of the run, then reports: the callback may start the next operation.
void finish(Run* run)
{
    Outcome outcome = std::move(run->outcome);
    const Callbacks callbacks = std::move(run->callbacks);
    run->operation.reset();
    run->lock.reset();
    run->self.reset();
    if (callbacks.finished)
        callbacks.finished(std::move(outcome));
}

std::optional<fs::path> journalsOf(const Options& options)
{
    return options.journal ? options.journal : CleanupJournal::defaultFolder();
}

// A journal that cannot be written costs the restore nothing: what it makes is hidden or whole.
void keepJournal(const std::shared_ptr<Run>& run)
{
    if (!run->journal)
        return;
    try {
        CleanupJournal::write(*run->journal, run->journalRecord);
    } catch (const fs::filesystem_error&) {
        CleanupJournal::dismiss(*run->journal);
        run->journal.reset();
    }
}

// The journal names no bundle as cut off: a restore replaces in one step, so whenever it is cut off
// the app is one of the two versions, whole, and each is listed. It names what must be tidied.
void startJournal(const std::shared_ptr<Run>& run)
{
    const auto journals = journalsOf(run->options);
    if (!journals)
        return;
    run->journalRecord.kind = "restore";
    run->journalRecord.started = std::chrono::system_clock::now();
    try {
        run->journal = CleanupJournal::create(*journals, run->journalRecord);
    } catch (const fs::filesystem_error&) {
        run->journal.reset();
    }
}

BackupRestore::Watch journalledSteps(const std::shared_ptr<Run>& run)
{
    using Remnant = CleanupJournal::Remnant;
    BackupRestore::Watch watch;
    watch.claimed = [run](const fs::path& folder) {
        run->journalRecord.backupClaimed(folder);
        keepJournal(run);
    };
    watch.kept = [run](const fs::path& folder) {
        run->journalRecord.backupMade(folder);
        keepJournal(run);
    };
    watch.building = [run](const fs::path& folder) {
        run->journalRecord.remnants.push_back({Remnant::Kind::ownFolder, folder, 0, 0});
        keepJournal(run);
    };
    watch.removing = [run](const fs::path& hidden, const Identity& identity) {
        run->journalRecord.remnants.push_back({Remnant::Kind::temporary, hidden, static_cast<std::uint64_t>(identity.device),
                                               static_cast<std::uint64_t>(identity.inode)});
        keepJournal(run);
    };
    return watch;
}

void restoreSteps(const std::shared_ptr<Run>& run)
{
    const BackupRestore::Plan& plan = *run->plan;
    const BundleCleaner::ScriptRunner runner =
        run->options.scriptRunner ? run->options.scriptRunner : BundleCleaner::administratorRunner();
    postStatus(run, run->text("Stelle wieder her", "Restoring") + dot + plan.name);
    const BackupRestore::Watch watch = journalledSteps(run);
    const BackupRestore::Placed placed = BackupRestore::put(plan, run->options.english, runner, watch);
    run->outcome.restored = true;
    postStatus(run, run->text("Signatur wird geprüft…", "Verifying signature…"));
    const ToolResult check = BundleCleaner::checkSignature(plan.origin);
    run->outcome.verified = check.succeeded();
    run->outcome.notSigned = BundleCleaner::notSigned(check, plan.origin);
    run->outcome.note = BackupRestore::settle(plan, placed, run->outcome.verified, run->options.english, watch);
    run->outcome.rescan = BundleScanner::scanWithPool(plan.origin);
}

QCoro::Task<> endPhase(Run* run);

void workPhase(std::shared_ptr<Run> run)
{
    startJournal(run);
    try {
        restoreSteps(run);
    } catch (const VarnholtError& error) {
        run->outcome.error = error.message;
        run->outcome.approvalRefused = BundleCleaner::approvalRefused(error.code);
    } catch (...) {
        run->outcome.error = localizedDescription(std::current_exception(), run->options.english);
    }
    // Whatever it made is removed, kept or listed by now.
    if (run->journal)
        CleanupJournal::dismiss(*run->journal);
    QMetaObject::invokeMethod(qApp, [run] { endPhase(run.get()); }, Qt::QueuedConnection);
}

// Quits the app when it runs; a restore never replaces a running bundle.
QCoro::Task<bool> quitPhase(Run* run)
{
    const fs::path& origin = run->plan->origin;
    if (!run->plan->replaces || !run->coordinator->isRunning(origin))
        co_return true;
    if (!run->options.quitRunning) {
        run->outcome.error = run->text("Die App läuft; bitte zuerst beenden. Keine Änderung.",
                                       "The app is running; please quit it first. No changes.");
        co_return false;
    }
    run->status(run->text("Beende laufende App · ", "Quitting running app · ") + run->plan->name);
    std::vector<fs::path> apps{origin};
    const CleanupPreparation preparation = co_await run->coordinator->prepare(std::move(apps));
    if (!preparation.skipped.empty()) {
        run->outcome.error = preparation.skipped.begin()->second;
        co_return false;
    }
    run->quit = true;
    co_return true;
}

QCoro::Task<> startPhase(Run* run)
{
    try {
        run->plan = run->options.roots.empty() ? BackupRestore::plan(run->backup, run->options.english)
                                               : BackupRestore::plan(run->backup, run->options.english, run->options.roots);
        run->outcome.origin = run->plan->origin;
        run->lock.emplace(RunLock::forRun(journalsOf(run->options), {run->plan->origin}, run->options.english));
        std::unique_ptr<CleanupAppLifecycle> made = run->options.makeCoordinator
            ? run->options.makeCoordinator(run->options.english)
            : std::make_unique<CleanupAppLifecycle>(run->options.english);
        run->coordinator = std::shared_ptr<CleanupAppLifecycle>(made.release(), [](CleanupAppLifecycle* c) { c->deleteLater(); });
        if (co_await quitPhase(run)) {
            WorkerThread::start(run->options.startWorker, [self = run->self] { workPhase(self); });
            co_return;
        }
    } catch (...) {
        run->outcome.error = localizedDescription(std::current_exception(), run->options.english);
    }
    co_await endPhase(run);
}

QCoro::Task<> endPhase(Run* run)
{
    if (run->quit && run->coordinator) {
        run->status(run->text("Zuvor geöffnete Apps werden wieder gestartet…", "Reopening previously running apps…"));
        const std::string origin = run->plan->origin.string();
        std::set<std::string> safe;
        // An app without any signature was put back as its backup had it; the restore broke nothing.
        if (run->outcome.verified || run->outcome.notSigned || !run->outcome.restored)
            safe.insert(origin);
        try {
            const auto reopened = co_await run->coordinator->reopen(safe);
            const auto result = reopened.find(origin);
            if (result != reopened.end()) {
                run->outcome.reopened = !result->second.failed && safe.contains(origin);
                if (result->second.failed || !safe.contains(origin))
                    run->outcome.note += (run->outcome.note.empty() ? "" : dot) + result->second.note;
            }
        } catch (...) {
            run->outcome.note += (run->outcome.note.empty() ? "" : dot) +
                                 localizedDescription(std::current_exception(), run->options.english);
        }
    }
    finish(run);
}

} // namespace

void start(BackupCatalog::Entry backup, Options options, Callbacks callbacks)
{
    const bool busy = OperationFlag::shared().running();
    auto run = std::make_shared<Run>();
    run->backup = std::move(backup);
    run->options = std::move(options);
    run->callbacks = std::move(callbacks);
    run->self = run;
    if (busy) {
        run->outcome.error = run->text("Während eines Scans oder einer Bereinigung ist keine Wiederherstellung möglich.",
                                       "A restore is not possible while a scan or cleanup is running.");
        QMetaObject::invokeMethod(qApp, [run = run.get()] { finish(run); }, Qt::QueuedConnection);
        return;
    }
    run->operation.emplace();
    QMetaObject::invokeMethod(qApp, [run = run.get()] { startPhase(run); }, Qt::QueuedConnection);
}

} // namespace RestoreRun

#include "lifecycle/CleanupRun.h"

#include "clean/BackupCatalog.h"
#include "clean/BundleBackup.h"
#include "clean/BundleCleaner.h"
#include "clean/PrivilegedScript.h"
#include "clean/RemovalMemory.h"
#include "clean/TrimStorage.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/RunLock.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/SideBySide.h"
#include "scan/BundleScannerBatch.h"
#include "scan/HostArchitecture.h"
#include "scan/PathPolicy.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace CleanupRun {

// The run's side of a Control.
struct ControlAccess {
    static void attach(Control& control, std::function<void()> onCancel) { control.onCancel_ = std::move(onCancel); }
    static void detach(Control& control) { control.onCancel_ = nullptr; }
};

void Control::cancel()
{
    if (cancelled_.exchange(true))
        return;
    if (onCancel_)
        onCancel_();
}

std::string Control::cancelledNote(bool english)
{
    return CleanupAppLifecycle::cancelledMessage(english);
}

namespace {

const char* const dot = " · ";

// One run: what was captured at its start, and the working data its background part owns.
struct Run {
    std::vector<Job> jobs;
    Options options;
    Callbacks callbacks;
    std::string host;
    // Released with deleteLater, so whichever thread lets go of the run last may do so.
    std::shared_ptr<CleanupAppLifecycle> coordinator;
    // Keeps the run alive across the coroutines' suspensions; released when the run has ended.
    std::shared_ptr<Run> self;
    std::shared_ptr<Control> control = std::make_shared<Control>();
    // GUI thread, while the coordinator prepares: the bundle being quit, and the bundles whose
    // quitting a cancel cut short.
    std::optional<std::string> preparing;
    std::set<std::string> cutShort;
    std::optional<std::string> error;
    // The bundles whose applications the coordinator quit, and for each of them that was cleaned,
    // its signature check just before its cleaning.
    std::set<std::string> quit;
    std::map<std::string, ToolResult> signatureBefore;

    std::map<std::string, std::string> skipped;
    std::map<std::string, std::string> failures;
    std::map<std::string, TrimStorage> sizesBefore;
    std::vector<AppScan> cleaned;
    // Per bundle path, what its `clean` did, and whether it queued privileged commands (and so
    // depends on the administrator step).
    std::map<std::string, BundleCleaner::Cleaned> collected;
    std::set<std::string> privileged;
    std::optional<std::string> privilegedError;
    // The bundles whose outcome is privilegedError: the one whose command broke, or every bundle that
    // queued commands when the step stopped before the first of them. And the bundles whose commands
    // it never reached, with the note that says so.
    std::set<std::string> stepFailed;
    std::map<std::string, std::string> stepNotReached;
    // The bundles none of whose commands the step ran (it stopped before them).
    std::set<std::string> stepUntouched;
    std::map<std::string, std::string> checkErrors; // per bundle path, its first failed check
    bool approvalRefused = false; // the administrator step failed because approval was not given
    std::map<std::string, BundleBackup::Made> backups; // per job path, the backup it made
    std::set<std::string> backupsDropped; // the job paths whose backup was removed: nothing was changed
    std::set<std::string> verified;
    std::optional<RunLock> lock; // held from the start to the end of the run
    std::optional<fs::path> journal; // none: no home folder, or it could not be written
    CleanupJournal::Record journalRecord;
    std::vector<TrimResult> results;
    std::vector<AppScan> rescans;

    // In the language the cleanup started with, whatever the user switches to meanwhile.
    std::string text(const std::string& de, const std::string& en) const { return AppText::choose(options.english, de, en); }
    void status(const std::string& text) const
    {
        if (callbacks.status)
            callbacks.status(text);
    }
};

// Hands a status text to the GUI thread, after everything posted before.
void postStatus(const std::shared_ptr<Run>& run, const std::string& status)
{
    QMetaObject::invokeMethod(qApp, [run, status] { run->status(status); }, Qt::QueuedConnection);
}

// Asks the coordinator on the GUI thread and waits for the answer.
bool isRunningNow(const std::shared_ptr<Run>& run, const fs::path& bundle)
{
    bool running = false;
    QMetaObject::invokeMethod(
        run->coordinator.get(), [&run, &bundle] { return run->coordinator->isRunning(bundle); },
        Qt::BlockingQueuedConnection, &running);
    return running;
}

std::string joined(const std::vector<std::string>& notes)
{
    std::string out;
    for (const auto& note : notes) {
        if (note.empty())
            continue;
        if (!out.empty())
            out += dot;
        out += note;
    }
    return out;
}

BundleCleaner::BackupWatch journalledBackup(const std::shared_ptr<Run>& run, const Job& job);

void cleanJob(const std::shared_ptr<Run>& run, const Job& job)
{
    const std::string path = job.path();
    run->sizesBefore[path] = TrimStorage::measure(job.scan.url);
    std::optional<std::string> removeArch;
    if (job.architecture && job.scan.universal())
        removeArch = AppScan::architectureToRemove(run->host);

    const auto ensureStopped = [&run, &job] {
        if (isRunningNow(run, job.scan.url))
            throw ParvelaError(run->text("App wurde während der Vorbereitung erneut gestartet. Bereinigung angehalten.",
                                         "The app was relaunched during preparation. Cleanup was stopped."));
    };
    BundleCleaner::Cleaned& cleaned = run->collected[path];
    cleaned = BundleCleaner::clean(job.scan, {.removeArch = removeArch,
                                              .removeLocales = job.languages,
                                              .backup = run->options.backup,
                                              .backupRoot = run->options.backupRoot,
                                              .english = run->options.english,
                                              .ensureStopped = ensureStopped,
                                              .watch = journalledBackup(run, job)});
    if (cleaned.failure) {
        run->failures[path] = localizedDescription(cleaned.failure, run->options.english);
    } else {
        if (cleaned.backup)
            run->backups[path] = *cleaned.backup;
        run->cleaned.push_back(job.scan);
    }
    if (!cleaned.privilegedCommands.empty())
        run->privileged.insert(path);
}

// Confirms each bundle's own checks on disk, except for the bundles the administrator step failed
// or never reached; a failed check is the error of its bundle alone.
void confirmBundles(const std::shared_ptr<Run>& run)
{
    for (const auto& job : run->jobs) {
        const std::string path = job.path();
        const auto cleaned = run->collected.find(path);
        if (run->stepFailed.contains(path) || run->stepNotReached.contains(path) || cleaned == run->collected.end())
            continue;
        try {
            BundleCleaner::confirm(cleaned->second, run->options.english);
        } catch (...) {
            run->checkErrors[path] = localizedDescription(std::current_exception(), run->options.english);
        }
    }
}

// The bundles that queued privileged commands, in job order, and each one's commands.
std::pair<std::vector<std::string>, std::vector<BundleCleaner::CommandGroup>> commandGroups(const std::shared_ptr<Run>& run)
{
    std::vector<std::string> owners;
    std::vector<BundleCleaner::CommandGroup> groups;
    for (const auto& job : run->jobs) {
        const std::string path = job.path();
        if (!run->privileged.contains(path))
            continue;
        owners.push_back(path);
        groups.push_back(run->collected[path].privilegedCommands);
    }
    return {owners, groups};
}

// The commands of one bundle broke: the error is that bundle's, the bundles after it were not
// changed by the step at all. A step that stopped before any bundle's commands (guard, helper,
// approval) concerns every bundle that needed it.
void blame(const std::shared_ptr<Run>& run, const std::vector<std::string>& owners, std::optional<std::size_t> broken)
{
    if (!broken) {
        run->stepFailed.insert(owners.begin(), owners.end());
        return;
    }
    if (*broken >= owners.size())
        return;
    run->stepUntouched.insert(owners.begin() + static_cast<std::ptrdiff_t>(*broken) + 1, owners.end());
    run->stepFailed.insert(owners[*broken]);
    std::string name = owners[*broken];
    for (const auto& job : run->jobs)
        if (job.path() == owners[*broken])
            name = job.scan.name;
    for (std::size_t later = *broken + 1; later < owners.size(); ++later)
        run->stepNotReached[owners[later]] =
            run->text("Der Administratorschritt brach bei „" + name + "“ ab; die Änderungen dieser App wurden nicht ausgeführt.",
                      "The administrator step stopped at “" + name + "”; this app's changes were not made.");
}

void keepJournal(const std::shared_ptr<Run>& run, bool first = false);

// A backup is there to undo a change. A bundle whose every change waited for the administrator
// step, which stopped before any of them, is as it was: its backup would be listed as if it had been
// changed and invite a restore that undoes nothing. One that cannot be removed stays; it harms nothing.
void dropUnchangedBackups(const std::shared_ptr<Run>& run)
{
    const bool english = run->options.english;
    for (auto made = run->backups.begin(); made != run->backups.end();) {
        const auto cleaned = run->collected.find(made->first);
        const bool unchanged = cleaned != run->collected.end() && !cleaned->second.failure &&
                               cleaned->second.madeDirectly == 0 && run->stepUntouched.contains(made->first);
        if (!unchanged) {
            ++made;
            continue;
        }
        try {
            BackupCatalog::remove(BackupCatalog::read(made->second.folder, english), english);
        } catch (...) {
            ++made;
            continue;
        }
        std::erase(run->journalRecord.backups, made->second.folder);
        run->backupsDropped.insert(made->first);
        made = run->backups.erase(made);
    }
    keepJournal(run);
}

void finishRun(const std::shared_ptr<Run>& run)
{
    std::vector<fs::path> guarded;
    for (const auto& job : run->jobs)
        if (!run->skipped.contains(job.path()))
            guarded.push_back(job.scan.url);
    const BundleCleaner::ScriptRunner runner =
        run->options.scriptRunner ? run->options.scriptRunner : BundleCleaner::administratorRunner();
    const auto [owners, groups] = commandGroups(run);
    try {
        BundleCleaner::runPrivilegedGroups(groups, run->options.english, guarded, runner);
    } catch (const BundleCleaner::GroupFailure& failure) {
        run->privilegedError = localizedDescription(failure);
        run->approvalRefused = !failure.brokenGroup && BundleCleaner::approvalRefused(failure.code);
        blame(run, owners, failure.brokenGroup);
        // The script says where it stopped; only then is it known that it never came to a group.
        if (!failure.brokenGroup)
            run->stepUntouched.insert(owners.begin(), owners.end());
    } catch (...) {
        run->privilegedError = localizedDescription(std::current_exception(), run->options.english);
        blame(run, owners, std::nullopt);
    }
    // The bundles the step did not fail were changed with the user's own rights or by their commands
    // that ran to their end: they are confirmed on disk.
    confirmBundles(run);
    dropUnchangedBackups(run);
}

// The error of the run's end that concerns the bundle at `path`, if any.
std::optional<std::string> finishErrorFor(const std::shared_ptr<Run>& run, const std::string& path)
{
    if (run->stepFailed.contains(path))
        return run->privilegedError;
    if (const auto note = run->stepNotReached.find(path); note != run->stepNotReached.end())
        return note->second;
    if (const auto error = run->checkErrors.find(path); error != run->checkErrors.end())
        return error->second;
    return std::nullopt;
}

// Why the signature did not verify, as far as the run can tell: a check that ran past its limit,
// no signature at all, a signature that failed before the cleanup as well (the check just before
// the bundle's cleaning, or its backup's), or the cleanup's own doing.
std::string signatureNote(const std::shared_ptr<Run>& run, const std::string& path, const ToolResult& check)
{
    if (check.timedOut)
        return run->text("Signaturprüfung hat das Zeitlimit überschritten und wurde abgebrochen. Bitte Sicherung prüfen.",
                         "The signature check ran past its time limit and was stopped. Please check your backup.");
    if (BundleCleaner::notSigned(check, path))
        return run->text("Nicht signiert.", "Not signed.");
    const auto backup = run->backups.find(path);
    if (backup != run->backups.end()) {
        const ToolResult before = BundleCleaner::checkSignature(backup->second.copy);
        if (!before.succeeded() && !before.timedOut)
            return run->text("Signaturprüfung fehlgeschlagen; die Signatur war schon vor der Bereinigung ungültig "
                             "(auch die Sicherung ist betroffen).",
                             "Signature check failed; the signature was already invalid before the cleanup "
                             "(the backup is affected too).");
    }
    if (const auto before = run->signatureBefore.find(path);
        before != run->signatureBefore.end() && !before->second.succeeded() && !before->second.timedOut)
        return run->text("Signaturprüfung fehlgeschlagen; die Signatur war schon vor der Bereinigung ungültig.",
                         "Signature check failed; the signature was already invalid before the cleanup.");
    return run->text("Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen.",
                     "Signature check failed. Please check your backup.");
}

// The signature checks the cleaning left open, several at once: each is a tool run that mostly
// waits for its process to start and its files to be read.
std::vector<ToolResult> signatureChecks(const std::vector<Job>& jobs, std::vector<std::optional<ToolResult>> early)
{
    constexpr unsigned checksAtOnce = 4;
    std::vector<std::size_t> open;
    for (std::size_t index = 0; index < jobs.size(); ++index)
        if (!early[index])
            open.push_back(index);
    SideBySide::run(open.size(), [](std::size_t) { return true; },
                    [&](std::size_t at) { early[open[at]] = BundleCleaner::checkSignature(jobs[open[at]].scan.url); },
                    checksAtOnce);
    std::vector<ToolResult> checks;
    for (auto& check : early)
        checks.push_back(std::move(*check));
    return checks;
}

TrimResult resultOf(const std::shared_ptr<Run>& run, const Job& job, const ToolResult& check)
{
    const std::string path = job.path();
    const bool valid = check.succeeded();
    if (valid)
        run->verified.insert(path);
    if (auto note = run->skipped.find(path); note != run->skipped.end())
        return {path, job.scan.name, TrimResult::Outcome::skipped, note->second, 0};

    TrimResult result{path, job.scan.name, TrimResult::Outcome::failed, {}, std::nullopt};
    const TrimStorage after = TrimStorage::measure(job.scan.url);
    if (auto before = run->sizesBefore.find(path);
        before != run->sizesBefore.end() && before->second.complete && after.complete)
        result.removedBytes = std::max<std::int64_t>(before->second.bytes - after.bytes, 0);

    std::vector<std::string> notes;
    const auto failure = run->failures.find(path);
    if (failure != run->failures.end())
        notes.push_back(failure->second);
    const std::optional<std::string> finishError = finishErrorFor(run, path);
    if (finishError)
        notes.push_back(*finishError);
    if (!valid)
        notes.push_back(signatureNote(run, path, check));
    const bool cleaned = std::any_of(run->cleaned.begin(), run->cleaned.end(),
                                     [&](const AppScan& scan) { return scan.url == job.scan.url; });
    if (failure == run->failures.end() && !finishError && valid && cleaned) {
        result.outcome = TrimResult::Outcome::success;
        notes.push_back(run->text("Ausgewählte Bereinigung abgeschlossen; Signatur gültig.",
                                  "Selected cleanup completed; signature valid."));
    }
    if (run->backupsDropped.contains(path))
        notes.push_back(run->text("Die App wurde nicht verändert; ihre Sicherung wurde nicht behalten.",
                                  "The app was not changed; its backup was not kept."));
    result.note = joined(notes);
    return result;
}

// Every privileged command queued so far, in the order the bundles were cleaned.
std::vector<std::string> queuedCommands(const Run& run)
{
    std::vector<std::string> commands;
    for (const auto& job : run.jobs)
        if (const auto cleaned = run.collected.find(job.path()); cleaned != run.collected.end())
            commands.insert(commands.end(), cleaned->second.privilegedCommands.begin(),
                            cleaned->second.privilegedCommands.end());
    return commands;
}

// A journal that cannot be written costs the run nothing but a status line; it goes on without one.
void keepJournal(const std::shared_ptr<Run>& run, bool first)
{
    if (!run->journal)
        return;
    try {
        run->journalRecord.commands = queuedCommands(*run);
        if (first)
            run->journal = CleanupJournal::create(*run->journal, run->journalRecord);
        else
            CleanupJournal::write(*run->journal, run->journalRecord);
    } catch (const fs::filesystem_error&) {
        // A journal left behind would tell of a run cut off that was not.
        if (!first)
            CleanupJournal::dismiss(*run->journal);
        run->journal.reset();
        postStatus(run, run->text("Das Protokoll der Bereinigung konnte nicht geschrieben werden; die Bereinigung "
                                  "läuft ohne Protokoll weiter: ",
                                  "The cleanup journal could not be written; the cleanup goes on without it: ") +
                            localizedDescription(std::current_exception(), run->options.english));
    }
}

void startJournal(const std::shared_ptr<Run>& run)
{
    run->journal = run->options.journal ? run->options.journal : CleanupJournal::defaultFolder();
    if (!run->journal) {
        postStatus(run, run->text("Kein Benutzerordner für das Protokoll der Bereinigung; die Bereinigung läuft ohne "
                                  "Protokoll weiter.",
                                  "No home folder for the cleanup journal; the cleanup goes on without it."));
        return;
    }
    run->journalRecord.started = std::chrono::system_clock::now();
    for (const auto& job : run->jobs) {
        run->journalRecord.bundles.push_back(job.scan.url);
        if (run->skipped.contains(job.path()))
            run->journalRecord.finished.insert(job.scan.url);
    }
    keepJournal(run, true);
}

// The backup's folder is named before its first file, and the backup among the run's backups before
// its bundle's first change: whenever the run is cut off, the journal leads to the backup that
// matters, and the next start removes a backup that was never finished.
BundleCleaner::BackupWatch journalledBackup(const std::shared_ptr<Run>& run, const Job& job)
{
    BundleCleaner::BackupWatch watch;
    watch.claimed = [run](const fs::path& folder) {
        run->journalRecord.backupClaimed(folder);
        keepJournal(run);
    };
    watch.made = [run, bundle = job.scan.url](const BundleBackup::Made& made) {
        run->journalRecord.backupMade(made.folder, bundle);
        keepJournal(run);
    };
    return watch;
}

// Told before the bundle's first step, so a run cut off tells which bundle it was changing.
void journalBundleBegun(const std::shared_ptr<Run>& run, const Job& job)
{
    run->journalRecord.begun.insert(job.scan.url);
    keepJournal(run);
}

// A bundle whose changes waited for the administrator step ends with it.
void journalBundleDone(const std::shared_ptr<Run>& run, const Job& job)
{
    if (!run->privileged.contains(job.path()))
        run->journalRecord.finished.insert(job.scan.url);
    keepJournal(run);
}

void endJournal(const std::shared_ptr<Run>& run)
{
    if (run->journal)
        CleanupJournal::dismiss(*run->journal);
}

QCoro::Task<> endPhase(Run* run);

std::string endedEarlyMessage(const Run& run, const std::string& reason)
{
    return run.text("Die Bereinigung wurde vorzeitig beendet: ", "The cleanup ended early: ") + reason;
}

// Signature checks of the bundles that are done, made beside the cleaning of the next ones: a
// bundle that queued nothing for the administrator step is not changed again in this run, so its
// check reads what the end of the run would read.
class EarlyChecks {
public:
    explicit EarlyChecks(const std::vector<Job>& jobs)
        : jobs_(jobs), wanted_(jobs.size(), 0), results_(jobs.size()),
          thread_([this] {
              try {
                  SideBySide::run(jobs_.size(), [this](std::size_t index) { return awaitTurn(index); },
                                  [this](std::size_t index) {
                                      if (wanted_[index])
                                          results_[index] = BundleCleaner::checkSignature(jobs_[index].scan.url);
                                  },
                                  checksAtOnce);
              } catch (const std::system_error&) {
                  // Without threads for them, the checks not made here are made at the end of the run.
              } catch (const std::bad_alloc&) {
              }
          })
    {
    }
    ~EarlyChecks() { results(); }

    // Checks the job at `index` here; the jobs before it that were not given are left to the end of
    // the run. Indexes only grow from call to call.
    void check(std::size_t index)
    {
        const std::lock_guard lock(mutex_);
        wanted_[index] = 1;
        decided_ = index + 1;
        changed_.notify_all();
    }

    // Waits for the checks; the jobs not given are not checked. Once only; later calls give nothing.
    std::vector<std::optional<ToolResult>> results()
    {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        return std::move(results_);
    }

private:
    // Beside a cleaning that runs its own tools, two checks at once keep both cores busy.
    static constexpr unsigned checksAtOnce = 2;

    bool awaitTurn(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return decided_ > index || closed_; });
        return decided_ > index;
    }

    const std::vector<Job>& jobs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_: the jobs before `decided_` are either wanted or left to the end.
    std::size_t decided_ = 0;
    bool closed_ = false;
    std::vector<char> wanted_;
    std::vector<std::optional<ToolResult>> results_;
    std::thread thread_;
};

// Strictly one bundle after another; owns the run's working data until it hands over to the GUI thread.
void workSteps(const std::shared_ptr<Run>& run)
{
    const std::size_t count = run->jobs.size();
    startJournal(run);
    EarlyChecks early(run->jobs);
    for (std::size_t i = 0; i < count; ++i) {
        const Job& job = run->jobs[i];
        const std::string n = std::to_string(i + 1), m = std::to_string(count);
        postStatus(run, run->text("Bereinige " + n + " von " + m, "Cleaning " + n + " of " + m) + dot + job.scan.name);
        if (run->skipped.contains(job.path()))
            continue;
        if (run->control->cancelled()) {
            run->skipped[job.path()] = Control::cancelledNote(run->options.english);
            continue;
        }
        if (isRunningNow(run, job.scan.url)) {
            run->skipped[job.path()] = run->text("App wurde erneut gestartet; keine Bereinigung ausgeführt.",
                                                 "The app was relaunched; no cleanup was performed.");
            continue;
        }
        // What the run decides about reopening an application it quit depends on whether its
        // signature held before the run touched it.
        if (run->quit.contains(job.path()))
            run->signatureBefore[job.path()] = BundleCleaner::checkSignature(job.scan.url);
        journalBundleBegun(run, job);
        cleanJob(run, job);
        journalBundleDone(run, job);
        if (!run->privileged.contains(job.path()))
            early.check(i);
    }
    finishRun(run);
    postStatus(run, run->text("Änderungen und Signaturen werden geprüft…", "Verifying changes and signatures…"));
    const std::vector<ToolResult> checks = signatureChecks(run->jobs, early.results());
    for (std::size_t i = 0; i < run->jobs.size(); ++i)
        run->results.push_back(resultOf(run, run->jobs[i], checks[i]));

    std::vector<fs::path> rescanned;
    for (const auto& job : run->jobs)
        if (!run->skipped.contains(job.path()))
            rescanned.push_back(job.scan.url);
    run->rescans = BundleScanner::scanAll(rescanned, [](std::size_t, std::size_t, const std::string&) {});
}

// Whatever was not decided when something was thrown is failed with the message: what happened to
// those bundles is not known, so they are neither reported as cleaned nor reopened.
void failUndecided(const std::shared_ptr<Run>& run)
{
    for (std::size_t i = run->results.size(); i < run->jobs.size(); ++i) {
        const Job& job = run->jobs[i];
        run->results.push_back({job.path(), job.scan.name, TrimResult::Outcome::failed, *run->error, std::nullopt});
    }
}

void workPhase(std::shared_ptr<Run> run)
{
    try {
        workSteps(run);
    } catch (...) {
        run->error = endedEarlyMessage(*run, localizedDescription(std::current_exception(), run->options.english));
        failUndecided(run);
    }
    endJournal(run);
    QMetaObject::invokeMethod(qApp, [run] { endPhase(run.get()); }, Qt::QueuedConnection);
}

// The worker never started, so no bundle was changed: every job is skipped, and every application
// that was quit may be reopened as it was.
void abandon(Run* run, const std::string& reason)
{
    run->error = endedEarlyMessage(*run, reason);
    run->results.clear();
    for (const auto& job : run->jobs) {
        const auto note = run->skipped.find(job.path());
        run->results.push_back({job.path(), job.scan.name, TrimResult::Outcome::skipped,
                                note != run->skipped.end() ? note->second : *run->error, 0});
        run->verified.insert(job.path());
    }
    endPhase(run);
}

// A cancel cut the waits of these bundles short, or came before they were reached: their note says
// so rather than that they would not quit.
void noteCutShort(Run* run)
{
    const std::string notFullyQuit = CleanupAppLifecycle::notFullyQuitMessage(run->options.english);
    for (const auto& path : run->cutShort) {
        auto note = run->skipped.find(path);
        if (note != run->skipped.end() && note->second == notFullyQuit)
            note->second = Control::cancelledNote(run->options.english);
    }
}

// Coroutines take the run by plain pointer: `Run::self` owns it until the end phase lets go.
QCoro::Task<> quitPhase(Run* run)
{
    std::optional<std::string> failure;
    try {
        std::unique_ptr<CleanupAppLifecycle> made = run->options.makeCoordinator
            ? run->options.makeCoordinator(run->options.english)
            : std::make_unique<CleanupAppLifecycle>(run->options.english);
        run->coordinator = std::shared_ptr<CleanupAppLifecycle>(made.release(), [](CleanupAppLifecycle* c) { c->deleteLater(); });
        if (run->control->cancelled())
            run->coordinator->cancel();

        std::vector<fs::path> urls;
        if (run->options.quitRunning)
            for (const auto& job : run->jobs)
                urls.push_back(job.scan.url);
        const CleanupPreparation preparation = co_await run->coordinator->prepare(urls, [run](const fs::path& app) {
            run->preparing = app.string();
            if (run->control->cancelled())
                run->cutShort.insert(app.string());
            run->status(run->text("Beende laufende App · ", "Quitting running app · ") + app.stem().string());
        });
        run->preparing.reset();
        run->skipped = preparation.skipped;
        run->quit = run->coordinator->quitApplications();
        noteCutShort(run);
        WorkerThread::start(run->options.startWorker, [self = run->self] { workPhase(self); });
    } catch (...) {
        failure = localizedDescription(std::current_exception(), run->options.english);
    }
    if (failure)
        abandon(run, *failure);
}

std::vector<TrimResult> withReopenNotes(std::vector<TrimResult> results,
                                        const std::map<std::string, CleanupReopenResult>& reopened)
{
    for (auto& result : results) {
        const auto entry = reopened.find(result.path);
        if (entry == reopened.end())
            continue;
        if (entry->second.failed)
            result.outcome = TrimResult::Outcome::failed;
        result.note = joined({result.note, entry->second.note});
    }
    return results;
}

// An application the run quit goes back to the user unless the run may have broken its signature:
// it is opened again when its signature verifies, when the run left its bundle alone, or when its
// signature failed already before the run changed it.
std::set<std::string> reopenable(const Run& run)
{
    std::set<std::string> safe = run.verified;
    for (const auto& [path, note] : run.skipped)
        safe.insert(path);
    for (const auto& [path, before] : run.signatureBefore)
        if (!before.succeeded() && !before.timedOut)
            safe.insert(path);
    return safe;
}

// Remembers, under the user's run lock, what the run removed from every bundle that succeeded, so an
// update that brings it back is found. Nothing is remembered of a failed or skipped bundle.
std::optional<std::string> rememberRemovals(const Run& run)
{
    const std::optional<fs::path> file = run.options.memory ? run.options.memory : defaultMemory();
    std::map<std::string, const Job*> jobs;
    for (const auto& job : run.jobs)
        jobs.emplace(job.path(), &job);
    std::vector<std::pair<std::string, RemovalMemory::Entry>> removed;
    for (const auto& result : run.results) {
        const auto job = jobs.find(result.path);
        if (result.outcome != TrimResult::Outcome::success || job == jobs.end())
            continue;
        const Job& done = *job->second;
        const auto architecture = done.architecture ? std::optional(AppScan::architectureToRemove(run.host)) : std::nullopt;
        removed.emplace_back(PathPolicy::canonical(done.scan.url).string(),
                             RemovalMemory::removedFrom(done.scan, done.languages, architecture));
    }
    if (removed.empty() || !file)
        return std::nullopt;
    RemovalMemory::Loaded memory = RemovalMemory::load(*file);
    for (const auto& [path, entry] : removed)
        RemovalMemory::remember(memory.entries, path, entry);
    try {
        RemovalMemory::save(*file, memory.entries);
    } catch (...) {
        return run.text("Was entfernt wurde, konnte nicht vermerkt werden: ", "What was removed could not be noted: ") +
            localizedDescription(std::current_exception(), run.options.english);
    }
    if (memory.setAside)
        return RemovalMemory::setAsideNotice(*memory.setAside, run.options.english);
    return std::nullopt;
}

QCoro::Task<> endPhase(Run* run)
{
    ControlAccess::detach(*run->control);
    run->status(run->text("Zuvor geöffnete Apps werden wieder gestartet…", "Reopening previously running apps…"));
    std::map<std::string, CleanupReopenResult> reopened;
    try {
        if (run->coordinator)
            reopened = co_await run->coordinator->reopen(reopenable(*run));
    } catch (...) {
        // The results stand as they are; the message tells why nothing was reopened.
        if (!run->error)
            run->error = endedEarlyMessage(*run, localizedDescription(std::current_exception(), run->options.english));
    }
    std::map<std::string, fs::path> backupFolders;
    for (const auto& [path, made] : run->backups)
        backupFolders[path] = made.folder;
    Outcome outcome{withReopenNotes(run->results, reopened), std::move(run->rescans), run->error, std::move(backupFolders),
                    run->verified, run->approvalRefused, rememberRemovals(*run)};
    // Let go of the run and its locks before the callback, which may start the next one.
    run->lock.reset();
    const Callbacks callbacks = std::move(run->callbacks);
    run->self.reset();
    if (callbacks.finished)
        callbacks.finished(std::move(outcome));
}

// Another run holds the user's lock or one of the bundles: nothing was done, nothing is reopened.
void refuse(Run* run, const std::string& refusal)
{
    run->error = refusal;
    for (const auto& job : run->jobs)
        run->results.push_back({job.path(), job.scan.name, TrimResult::Outcome::skipped, refusal, 0});
    endPhase(run);
}

// The run's locks; throws the refusal as RunLock::forRun does.
RunLock lockFor(const Run& run)
{
    const std::optional<fs::path> journals = run.options.journal ? run.options.journal : CleanupJournal::defaultFolder();
    std::vector<fs::path> bundles;
    for (const auto& job : run.jobs)
        bundles.push_back(job.scan.url);
    return RunLock::forRun(journals, bundles, run.options.english);
}

} // namespace

std::optional<fs::path> defaultMemory()
{
    const auto data = CleanupJournal::dataFolder();
    if (!data)
        return std::nullopt;
    return *data / RemovalMemory::fileName;
}

std::shared_ptr<Control> start(std::vector<Job> jobs, Options options, Callbacks callbacks)
{
    auto run = std::make_shared<Run>();
    run->jobs = std::move(jobs);
    run->options = std::move(options);
    run->callbacks = std::move(callbacks);
    run->host = HostArchitecture::current();
    run->self = run;
    ControlAccess::attach(*run->control, [run = run.get()] {
        if (run->preparing)
            run->cutShort.insert(*run->preparing);
        if (run->coordinator)
            run->coordinator->cancel();
    });
    try {
        run->lock.emplace(lockFor(*run));
    } catch (...) {
        // Another run holds a lock, or none can be taken: the refusal is the run's whole outcome.
        const std::string refusal = localizedDescription(std::current_exception(), run->options.english);
        QMetaObject::invokeMethod(qApp, [run = run.get(), refusal] { refuse(run, refusal); }, Qt::QueuedConnection);
        return run->control;
    }
    QMetaObject::invokeMethod(qApp, [run = run.get()] { quitPhase(run); }, Qt::QueuedConnection);
    return run->control;
}

} // namespace CleanupRun

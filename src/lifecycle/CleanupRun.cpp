#include "lifecycle/CleanupRun.h"

#include "clean/BundleCleaner.h"
#include "clean/TrimStorage.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace CleanupRun {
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

    std::map<std::string, std::string> skipped;
    std::map<std::string, std::string> failures;
    std::map<std::string, TrimStorage> sizesBefore;
    std::map<std::string, fs::path> backups; // bundle path → its backup copy made in this run
    std::vector<std::string> privilegedCommands;
    std::vector<BundleCleaner::ArchitectureCheck> architectureChecks;
    std::vector<fs::path> localeChecks;
    std::vector<AppScan> cleaned;
    std::optional<std::string> finishError;
    std::set<std::string> verified;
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
    BundleBackup::Made backup;
    try {
        BundleCleaner::clean(job.scan, removeArch, job.languages, run->options.backup, run->options.backupRoot, run->options.english,
                             run->privilegedCommands, run->architectureChecks, run->localeChecks, ensureStopped, &backup);
        run->cleaned.push_back(job.scan);
    } catch (...) {
        run->failures[path] = localizedDescription(std::current_exception());
    }
    if (!backup.copy.empty())
        run->backups[path] = backup.copy;
}

void finishRun(const std::shared_ptr<Run>& run)
{
    std::vector<fs::path> guarded;
    for (const auto& job : run->jobs)
        if (!run->skipped.contains(job.path()))
            guarded.push_back(job.scan.url);
    const BundleCleaner::ScriptRunner runner =
        run->options.scriptRunner ? run->options.scriptRunner : BundleCleaner::administratorRunner();
    try {
        BundleCleaner::finish(run->privilegedCommands, run->architectureChecks, run->localeChecks, run->options.english, guarded,
                              runner);
    } catch (...) {
        run->finishError = localizedDescription(std::current_exception());
    }
}

// Why the signature did not verify, as far as the run can tell: a check that ran past its limit,
// a signature the bundle's backup fails as well (so it was invalid before the cleanup), or the
// cleanup's own doing.
std::string signatureNote(const std::shared_ptr<Run>& run, const std::string& path, const ToolResult& check)
{
    if (check.timedOut)
        return run->text("Signaturprüfung hat das Zeitlimit überschritten und wurde abgebrochen. Bitte Sicherung prüfen.",
                         "The signature check ran past its time limit and was stopped. Please check your backup.");
    const auto backup = run->backups.find(path);
    if (backup != run->backups.end()) {
        const ToolResult before = BundleCleaner::checkSignature(backup->second);
        if (!before.succeeded() && !before.timedOut)
            return run->text("Signaturprüfung fehlgeschlagen; die Signatur war schon vor der Bereinigung ungültig "
                             "(auch die Sicherung ist betroffen).",
                             "Signature check failed; the signature was already invalid before the cleanup "
                             "(the backup is affected too).");
    }
    return run->text("Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen.",
                     "Signature check failed. Please check your backup.");
}

TrimResult resultOf(const std::shared_ptr<Run>& run, const Job& job)
{
    const std::string path = job.path();
    const ToolResult check = BundleCleaner::checkSignature(job.scan.url);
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
    if (run->finishError)
        notes.push_back(*run->finishError);
    if (!valid)
        notes.push_back(signatureNote(run, path, check));
    const bool cleaned = std::any_of(run->cleaned.begin(), run->cleaned.end(),
                                     [&](const AppScan& scan) { return scan.url == job.scan.url; });
    if (failure == run->failures.end() && !run->finishError && valid && cleaned) {
        result.outcome = TrimResult::Outcome::success;
        notes.push_back(run->text("Ausgewählte Bereinigung abgeschlossen; Signatur gültig.",
                                  "Selected cleanup completed; signature valid."));
    }
    result.note = joined(notes);
    return result;
}

QCoro::Task<> endPhase(Run* run);

// Strictly one bundle after another; owns the run's working data until it hands over to the GUI thread.
void workPhase(std::shared_ptr<Run> run)
{
    const std::size_t count = run->jobs.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Job& job = run->jobs[i];
        const std::string n = std::to_string(i + 1), m = std::to_string(count);
        postStatus(run, run->text("Bereinige " + n + " von " + m, "Cleaning " + n + " of " + m) + dot + job.scan.name);
        if (run->skipped.contains(job.path()))
            continue;
        if (isRunningNow(run, job.scan.url)) {
            run->skipped[job.path()] = run->text("App wurde erneut gestartet; keine Bereinigung ausgeführt.",
                                                 "The app was relaunched; no cleanup was performed.");
            continue;
        }
        cleanJob(run, job);
    }
    finishRun(run);
    postStatus(run, run->text("Änderungen und Signaturen werden geprüft…", "Verifying changes and signatures…"));
    for (const auto& job : run->jobs)
        run->results.push_back(resultOf(run, job));

    std::vector<fs::path> rescanned;
    for (const auto& job : run->jobs)
        if (!run->skipped.contains(job.path()))
            rescanned.push_back(job.scan.url);
    run->rescans = BundleScanner::scanAll(rescanned, [](std::size_t, std::size_t, const std::string&) {});
    QMetaObject::invokeMethod(qApp, [run] { endPhase(run.get()); }, Qt::QueuedConnection);
}

// Coroutines take the run by plain pointer: `Run::self` owns it until the end phase lets go.
QCoro::Task<> quitPhase(Run* run)
{
    std::unique_ptr<CleanupAppLifecycle> made = run->options.makeCoordinator
        ? run->options.makeCoordinator(run->options.english)
        : std::make_unique<CleanupAppLifecycle>(run->options.english);
    run->coordinator = std::shared_ptr<CleanupAppLifecycle>(made.release(), [](CleanupAppLifecycle* c) { c->deleteLater(); });

    std::vector<fs::path> urls;
    for (const auto& job : run->jobs)
        urls.push_back(job.scan.url);
    const CleanupPreparation preparation = co_await run->coordinator->prepare(urls, [run](const fs::path& app) {
        run->status(run->text("Beende laufende App · ", "Quitting running app · ") + app.stem().string());
    });
    run->skipped = preparation.skipped;
    std::thread(workPhase, run->self).detach();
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

QCoro::Task<> endPhase(Run* run)
{
    run->status(run->text("Zuvor geöffnete Apps werden wieder gestartet…", "Reopening previously running apps…"));
    const auto reopened = co_await run->coordinator->reopen(run->verified);
    Outcome outcome{withReopenNotes(run->results, reopened), std::move(run->rescans)};
    // Let go of the run before the callback, which may start the next one.
    const Callbacks callbacks = std::move(run->callbacks);
    run->self.reset();
    if (callbacks.finished)
        callbacks.finished(std::move(outcome));
}

} // namespace

void start(std::vector<Job> jobs, Options options, Callbacks callbacks)
{
    auto run = std::make_shared<Run>();
    run->jobs = std::move(jobs);
    run->options = std::move(options);
    run->callbacks = std::move(callbacks);
    run->host = HostArchitecture::current();
    run->self = run;
    QMetaObject::invokeMethod(qApp, [run = run.get()] { quitPhase(run); }, Qt::QueuedConnection);
}

} // namespace CleanupRun

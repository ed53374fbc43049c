#include "window/CleanupAction.h"

#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "clean/StorageSavingsNotice.h"
#include "clean/TrimReport.h"
#include "clean/TrimStorage.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/OperationFlag.h"
#include "look/AppLanguage.h"
#include "platform/AppText.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/TrimWindowState.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>

#include <map>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace CleanupAction {
namespace {

const char* const dot = " · ";

struct Job {
    AppScan scan;
    bool languages;
    bool architecture;
    std::string path() const { return scan.url.string(); }
};

// One run: what was captured at its start, and the working data its background part owns.
struct Run {
    QPointer<TrimWindowState> state;
    std::vector<Job> jobs;
    bool english = false;
    bool backup = true;
    std::string host;
    Options options;
    // Released with deleteLater, so whichever thread lets go of the run last may do so.
    std::shared_ptr<CleanupAppLifecycle> coordinator;
    // Keeps the run alive across the coroutines' suspensions; released when the run has ended.
    std::shared_ptr<Run> self;
    // Raised from the start until the end phase has restored the window, whatever way the run ends.
    std::optional<OperationFlag::Hold> operation;

    std::map<std::string, std::string> skipped;
    std::map<std::string, std::string> failures;
    std::map<std::string, TrimStorage> sizesBefore;
    std::vector<std::string> privilegedCommands;
    std::vector<BundleCleaner::ArchitectureCheck> architectureChecks;
    std::vector<fs::path> localeChecks;
    std::vector<AppScan> cleaned;
    std::optional<std::string> finishError;
    std::set<std::string> verified;
    std::vector<TrimResult> results;
    std::vector<AppScan> rescans;

    // In the language the cleanup started with, whatever the user switches to meanwhile.
    std::string text(const std::string& de, const std::string& en) const { return AppText::choose(english, de, en); }
};

// Sets the status line on the GUI thread, after everything posted before.
void postStatus(const std::shared_ptr<Run>& run, const std::string& status)
{
    QMetaObject::invokeMethod(
        qApp, [state = run->state, status] { if (state) state->setStatus(QString::fromStdString(status)); },
        Qt::QueuedConnection);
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
    try {
        BundleCleaner::clean(job.scan, removeArch, job.languages, run->backup, std::nullopt, run->english,
                             run->privilegedCommands, run->architectureChecks, run->localeChecks, ensureStopped);
        run->cleaned.push_back(job.scan);
    } catch (...) {
        run->failures[path] = localizedDescription(std::current_exception());
    }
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
        BundleCleaner::finish(run->privilegedCommands, run->architectureChecks, run->localeChecks, run->english, guarded,
                              runner);
    } catch (...) {
        run->finishError = localizedDescription(std::current_exception());
    }
}

TrimResult resultOf(const std::shared_ptr<Run>& run, const Job& job)
{
    const std::string path = job.path();
    const bool valid = BundleCleaner::verifySignature(job.scan.url);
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
        notes.push_back(run->text("Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen.",
                                  "Signature check failed. Please check your backup."));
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
        ? run->options.makeCoordinator(run->english)
        : std::make_unique<CleanupAppLifecycle>(run->english);
    run->coordinator = std::shared_ptr<CleanupAppLifecycle>(made.release(), [](CleanupAppLifecycle* c) { c->deleteLater(); });

    std::vector<fs::path> urls;
    for (const auto& job : run->jobs)
        urls.push_back(job.scan.url);
    const CleanupPreparation preparation = co_await run->coordinator->prepare(urls, [run](const fs::path& app) {
        if (run->state)
            run->state->setStatus(QString::fromStdString(
                run->text("Beende laufende App · ", "Quitting running app · ") + app.stem().string()));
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

std::vector<AppScan> withRescans(const std::vector<AppScan>& scans, const std::vector<AppScan>& rescans)
{
    std::vector<AppScan> updated;
    updated.reserve(scans.size());
    for (const auto& scan : scans) {
        const auto fresh = std::find_if(rescans.begin(), rescans.end(), [&](const AppScan& r) { return r.url == scan.url; });
        updated.push_back(fresh != rescans.end() ? *fresh : scan);
    }
    return updated;
}

void announce(const TrimReport& report, const std::string& finalStatus, const Options& options)
{
    const bool english = AppLanguage::english();
    const std::string title = report.failures() > 0
        ? AppText::choose(english, "Bereinigung mit Hinweisen beendet", "Cleanup finished with issues")
        : AppText::choose(english, "Bereinigung beendet", "Cleanup finished");
    const std::string explanation = AppText::choose(english,
        "Die Ergebnisübersicht zeigt, welche Apps bereinigt und wieder geöffnet wurden, einschließlich möglicher "
        "Hinweise. Ein Mac-Neustart bleibt eine freiwillige Option.",
        "The results show which apps were cleaned and reopened, including any issues. Restarting your Mac remains "
        "optional.");
    const std::string message =
        StorageSavingsNotice::cleanupMessage(report, english) + "\n\n" + finalStatus + "\n\n" + explanation;
    const SystemRestart::Send send = options.restartSend ? options.restartSend : SystemRestart::Send(SystemRestart::defaultSend);
    CleanupCompletionPresenter::shared().present(
        QString::fromStdString(title), QString::fromStdString(message),
        AppLanguage::choose(english, "Ergebnis ansehen", "View results"),
        AppLanguage::choose(english, "Mac neu starten…", "Restart Mac…"),
        [send] { CleanupCompletionPresenter::requestRestart(send); });
}

QCoro::Task<> endPhase(Run* run)
{
    if (run->state)
        run->state->setStatus(QString::fromStdString(
            run->text("Zuvor geöffnete Apps werden wieder gestartet…", "Reopening previously running apps…")));
    const auto reopened = co_await run->coordinator->reopen(run->verified);

    const TrimReport report{withReopenNotes(run->results, reopened), run->backup};
    TrimWindowState* state = run->state.data();
    if (!state) {
        run->operation.reset();
        run->self.reset();
        co_return;
    }
    state->setScans(withRescans(state->scans(), run->rescans));
    state->setSelectedLanguages({});
    state->setSelectedArchitectures({});
    state->setCleaning(false);
    state->setBusy(false);
    run->operation.reset();
    state->setCleanupReport(report);

    const std::string s = std::to_string(report.successes()), k = std::to_string(report.skipped()),
                      f = std::to_string(report.failures());
    const std::string finalStatus =
        AppText::choose(AppLanguage::english(), s + " erfolgreich · " + k + " übersprungen · " + f + " mit Problemen",
                        s + " successful · " + k + " skipped · " + f + " with issues");
    state->setStatus(QString::fromStdString(finalStatus));
    announce(report, finalStatus, run->options);
    run->self.reset();
}

std::vector<Job> jobsOf(const TrimWindowState& state)
{
    std::vector<Job> jobs;
    for (const auto& scan : state.scans()) {
        const bool languages = state.selectedLanguages().contains(scan.id);
        const bool architecture = state.selectedArchitectures().contains(scan.id);
        if (languages || architecture)
            jobs.push_back({scan, languages, architecture});
    }
    return jobs;
}

} // namespace

void cleanSelected(TrimWindowState& state, Options options)
{
    auto run = std::make_shared<Run>();
    run->jobs = jobsOf(state);
    if (run->jobs.empty())
        return;
    state.setCleanupReport(std::nullopt);
    state.setCleaning(true);
    state.setBusy(true);
    run->operation.emplace();
    run->english = state.english();
    state.setStatus(QString::fromStdString(run->text("Laufende Apps werden beendet…", "Quitting running apps…")));

    run->state = &state;
    run->backup = state.backup();
    run->host = HostArchitecture::current();
    run->options = std::move(options);
    run->self = run;
    QMetaObject::invokeMethod(qApp, [run = run.get()] { quitPhase(run); }, Qt::QueuedConnection);
}

namespace Confirmation {

QString title(bool english)
{
    return AppLanguage::choose(english, "Ausgewählte Apps ändern?", "Modify selected apps?");
}

QString summary(int languageCleanups, int architectureCleanups, bool english)
{
    const std::string l = std::to_string(languageCleanups), a = std::to_string(architectureCleanups);
    return AppLanguage::choose(english,
        "Ausgewählt: " + l + " Sprachbereinigungen und " + a + " Architektur-Bereinigungen. Beides wird in einem "
        "Durchlauf erledigt. macOS kann einmal nach deiner Administratorbestätigung fragen. Danach prüft die App die "
        "Codesignatur. Falls sie ungültig ist, kann macOS die App möglicherweise blockieren.",
        "Selected: " + l + " language cleanups and " + a + " architecture changes. Both will be handled in one pass. "
        "macOS may ask once for administrator approval. The app then verifies the code signature. If it is invalid, "
        "macOS may block the app.");
}

QString estimate(const QString& bytesText, bool english)
{
    return AppLanguage::choose(english, "Geschätzte Reduktion: ", "Estimated reduction: ") + bytesText +
           QStringLiteral(".");
}

QString openApps(bool english)
{
    return AppLanguage::choose(english,
        "Noch geöffnete, ausgewählte Apps werden geschlossen und nach der Bereinigung automatisch wieder geöffnet. "
        "Apps, die sich nicht regulär beenden lassen, werden übersprungen.",
        "Selected apps that are still open will quit and reopen automatically after cleanup. Apps that do not quit "
        "normally will be skipped.");
}

QString backupLine(bool backup, bool english)
{
    return backup ? AppLanguage::choose(english, "Vor der Änderung wird eine Sicherungskopie erstellt.",
                         "A backup copy will be created before changes.")
                  : AppLanguage::choose(english, "Es wird keine Sicherungskopie erstellt.",
                                        "No backup copy will be created.");
}

QString cancelButton(bool english)
{
    return AppLanguage::choose(english, "Abbrechen", "Cancel");
}

QString confirmButton(bool backup, bool english)
{
    return backup ? AppLanguage::choose(english, "Sichern und bereinigen", "Back up and clean")
                  : AppLanguage::choose(english, "Ohne Sicherung bereinigen", "Clean without backup");
}

} // namespace Confirmation
} // namespace CleanupAction

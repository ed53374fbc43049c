/*
 * Turns the window's selection into jobs, starts one run with them and writes its outcome back
 * into the same window state. cleanSelected marks the state as cleaning and busy, holds the
 * operation flag and hands the run two callbacks, one for status texts and one for the end. The
 * end goes through showOutcome, which updates the records, selections, report and status, and then
 * to announce or announceEndedEarly for the notice. Both notices go through the shared presenter,
 * which takes one at a time. The Confirmation functions just build texts from their arguments and
 * keep no state.
 */
#include "window/CleanupAction.h"

#include "clean/StorageSavingsNotice.h"
#include "clean/TrimReport.h"
#include "lifecycle/CleanupRun.h"
#include "lifecycle/OperationFlag.h"
#include "language/AppLanguage.h"
#include "platform/AppText.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/TrimWindowState.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <memory>


namespace CleanupAction {
namespace {

// Walks the old list, so its order and length stay as they were, and swaps in the rescan with the
// same url where there is one. Scans A, B, C with rescans B', D give A, B', C: D matches no record
// and is dropped. If two rescans share a url, the first one wins.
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

std::string noticeTitle(const TrimReport& report, bool cancelled, bool english)
{
    // Cancellation is tested before failures, so a cancelled run is never titled as finished. A
    // run cancelled after two failures reads "Cleanup cancelled, with issues".
    if (cancelled)
        return report.failures() > 0
            ? AppText::choose(english, "Bereinigung abgebrochen, mit Hinweisen", "Cleanup cancelled, with issues")
            : AppText::choose(english, "Bereinigung abgebrochen", "Cleanup cancelled");
    return report.failures() > 0
        ? AppText::choose(english, "Bereinigung mit Hinweisen beendet", "Cleanup finished with issues")
        : AppText::choose(english, "Bereinigung beendet", "Cleanup finished");
}

// The notice's first button leads to what it names: the report. Only the user's answer moves the
// view; a notice closed by the program leaves it where it was.
void leadToReport(TrimWindowState& state, const QMessageBox* earlier)
{
    QMessageBox* notice = CleanupCompletionPresenter::shared().activeAlert();
    // The presenter drops a new notice while another one is up, and activeAlert() then still
    // returns the older one. Comparing with `earlier` keeps this run from attaching its report
    // link to a notice that is not its own. The state is the context object of the connection, so
    // the link ends with the state.
    if (notice && notice != earlier && !notice->buttons().isEmpty())
        QObject::connect(notice->buttons().front(), &QAbstractButton::clicked, &state,
                         &TrimWindowState::reportViewRequested);
}

void announce(TrimWindowState& state, const TrimReport& report, bool cancelled, const std::string& finalStatus,
              const Options& options)
{
    // Has to be read before present(); afterwards a notice that was already up could not be told
    // from the one made here.
    const QMessageBox* earlier = CleanupCompletionPresenter::shared().activeAlert();
    const bool english = AppLanguage::english();
    const std::string title = noticeTitle(report, cancelled, english);
    const std::string explanation = AppText::choose(english,
        "Die Ergebnisübersicht zeigt, welche Apps bereinigt und wieder geöffnet wurden, einschließlich möglicher "
        "Hinweise. Ein Mac-Neustart bleibt eine freiwillige Option.",
        "The results show which apps were cleaned and reopened, including any issues. Restarting your Mac remains "
        "optional.");
    // Three paragraphs: the savings, then the status with its counts and any memory notice, then
    // the general explanation.
    const std::string message =
        StorageSavingsNotice::cleanupMessage(report, english) + "\n\n" + finalStatus + "\n\n" + explanation;
    // A copy, because the button's lambda outlives this call and `options` is only a reference to
    // the caller's object.
    const SystemRestart::Send send = options.restartSend;
    // A restart that cannot be requested here is not offered, rather than failing when chosen.
    const bool offerRestart = options.restartAvailable ? options.restartAvailable()
                              : send                   ? true
                                                       : SystemRestart::canPrompt(QDBusConnection::sessionBus());
    // Without a restart text the presenter adds no second button, and the restart lambda passed
    // along is then not run.
    CleanupCompletionPresenter::shared().present(
        QString::fromStdString(title), QString::fromStdString(message),
        AppLanguage::choose(english, "Ergebnis ansehen", "View results"),
        offerRestart ? std::optional(AppLanguage::choose(english, "Mac neu starten…", "Restart Mac…")) : std::nullopt,
        [send] { CleanupCompletionPresenter::requestRestart(send); });
    leadToReport(state, earlier);
}

// A run that could not go on: its message in the status line and in a notice of its own.
void announceEndedEarly(TrimWindowState& state, const std::string& error, const std::string& finalStatus)
{
    const bool english = AppLanguage::english();
    // Taken before present() for the same comparison in leadToReport as in announce().
    const QMessageBox* earlier = CleanupCompletionPresenter::shared().activeAlert();
    // No restart text is passed, so this notice has a single button, which leads to the report.
    CleanupCompletionPresenter::shared().present(
        AppLanguage::choose(english, "Bereinigung nicht abgeschlossen", "Cleanup not completed"),
        QString::fromStdString(error + "\n\n" + finalStatus), AppLanguage::choose(english, "Ergebnis ansehen", "View results"));
    leadToReport(state, earlier);
}

// Puts a finished run into the window: rescanned records, cleared selections, report, status, notice.
void showOutcome(TrimWindowState& state, const CleanupRun::Outcome& outcome, bool cancelled, bool backup,
                 const Options& options, OperationFlag::Hold& operation)
{
    const TrimReport report{outcome.results, backup};
    // Works on the records as they are in the state now, not on those the run started with. A
    // rescan whose record has left the list in the meantime is not added back.
    state.setScans(withRescans(state.scans(), outcome.rescans));
    // Selections are kept by record id, and a record that was not rescanned keeps its id. Left
    // standing, the selection would become a job again at the next start.
    state.setSelectedLanguages({});
    state.setSelectedArchitectures({});
    state.setCleaning(false);
    state.setBusy(false);
    operation.release();
    // Set before the error branch, so the results of the apps handled before a run broke off can
    // still be viewed, and the button of either notice has a report to lead to.
    state.setCleanupReport(report);

    const std::string finalStatus = StorageSavingsNotice::outcomeCounts(report, AppLanguage::english());
    // An error takes the status line, and the counts move into the notice below the error text.
    // This branch uses neither the cancelled flag nor the memory notice.
    if (outcome.error) {
        state.setStatus(QString::fromStdString(*outcome.error));
        announceEndedEarly(state, *outcome.error, finalStatus);
        return;
    }
    state.setStatus(QString::fromStdString(finalStatus));
    // The memory notice is added to the message only; the status line keeps the plain counts.
    announce(state, report, cancelled, outcome.memoryNotice ? finalStatus + "\n\n" + *outcome.memoryNotice : finalStatus, options);
}

// Starts from the records, not from the selected ids, so an id without a current record yields no
// job, and the jobs follow the order of the list. A record selected for both languages and
// architecture becomes one job with both flags set, not two jobs.
std::vector<CleanupRun::Job> jobsOf(const TrimWindowState& state)
{
    std::vector<CleanupRun::Job> jobs;
    for (const auto& scan : state.scans()) {
        const bool languages = state.selectedLanguages().contains(scan.id);
        const bool architecture = state.selectedArchitectures().contains(scan.id);
        if (languages || architecture)
            jobs.push_back({scan, languages, architecture});
    }
    return jobs;
}

} // namespace

std::shared_ptr<CleanupRun::Control> cleanSelected(TrimWindowState& state, Options options)
{
    // Collected before anything in the state changes, so a call with nothing selected leaves the
    // old report, the status and the busy flags untouched.
    std::vector<CleanupRun::Job> jobs = jobsOf(state);
    if (jobs.empty())
        return nullptr;
    state.setCleanupReport(std::nullopt);
    state.setCleaning(true);
    state.setBusy(true);
    // Raised from the start until the window shows the outcome, whatever way the run ends.
    auto operation = std::make_shared<OperationFlag::Hold>();
    const bool english = state.english();
    state.setStatus(QString::fromStdString(
        AppText::choose(english, "Laufende Apps werden beendet…", "Quitting running apps…")));

    CleanupRun::Options runOptions;
    // The run keeps the language it was started in. The title, counts and buttons of the closing
    // notice ask AppLanguage again when they are built.
    runOptions.english = english;
    runOptions.backup = state.backup();
    runOptions.makeCoordinator = options.makeCoordinator;
    runOptions.scriptRunner = options.scriptRunner;
    runOptions.startWorker = options.startWorker;
    // Turns null when the state is destroyed. The callbacks may come after the window is gone, so
    // each tests this pointer before using it.
    QPointer<TrimWindowState> window(&state);
    CleanupRun::Callbacks callbacks;
    callbacks.status = [window](const std::string& status) {
        if (window)
            window->setStatus(QString::fromStdString(status));
    };
    // The run's control, known once it has started: the notice of a cancelled run says so.
    auto control = std::make_shared<std::shared_ptr<CleanupRun::Control>>();
    // The callback shares ownership of the operation hold, which therefore lasts at least as long
    // as the callback, and has its own copy of the options, since the restart functions in them
    // are needed after cleanSelected has returned.
    callbacks.finished = [window, operation, control, backup = runOptions.backup, options](CleanupRun::Outcome outcome) {
        // The box is filled after CleanupRun::start has returned, so it may be empty if the end is
        // reported from within start; an empty box counts as not cancelled. This has to be read
        // before the reset in the next step.
        const bool cancelled = *control && (*control)->cancelled();
        // The callback holds the box and the box holds the control. Emptying it here ends that
        // chain, so the callback does not keep the control alive.
        control->reset();
        if (window)
            showOutcome(*window, outcome, cancelled, backup, options, *operation);
        // With a living window, showOutcome has already released the hold and this is a second
        // release. With the window gone, this is the release that ends the operation, so it must
        // stay outside the test above.
        operation->release();
    };
    *control = CleanupRun::start(std::move(jobs), std::move(runOptions), std::move(callbacks));
    return *control;
}

namespace Confirmation {

QString title(bool english)
{
    return AppLanguage::choose(english, "Ausgewählte Apps ändern?", "Modify selected apps?");
}

// The two numbers count selections, not apps: one app selected for both gives 1 and 1, although
// jobsOf makes a single job of it. Singular and plural are chosen for each number on its own.
QString summary(int languageCleanups, int architectureCleanups, bool english)
{
    const std::string l = std::to_string(languageCleanups), a = std::to_string(architectureCleanups);
    return AppLanguage::choose(english,
        "Ausgewählt: " + l + AppText::forCount(languageCleanups, " Sprachbereinigung und ", " Sprachbereinigungen und ") + a
            + AppText::forCount(architectureCleanups, " Architektur-Bereinigung.", " Architektur-Bereinigungen.")
            + " Beides wird in einem "
        "Durchlauf erledigt. macOS kann einmal nach deiner Administratorbestätigung fragen. Danach prüft die App die "
        "Codesignatur. Falls sie ungültig ist, kann macOS die App möglicherweise blockieren.",
        "Selected: " + l + AppText::forCount(languageCleanups, " language cleanup and ", " language cleanups and ") + a
            + AppText::forCount(architectureCleanups, " architecture change.", " architecture changes.")
            + " Both will be handled in one pass. "
        "macOS may ask once for administrator approval. The app then verifies the code signature. If it is invalid, "
        "macOS may block the app.");
}

// Expects a size that is already formatted; only the lead-in and the full stop are added here.
QString estimate(const QString& bytesText, bool english)
{
    return AppLanguage::choose(english, "Geschätzte Reduktion: ", "Estimated reduction: ") + bytesText +
           QStringLiteral(".");
}

QString openApps(bool english, bool quitsThroughWindows)
{
    const QString paragraph = AppLanguage::choose(english,
        "Noch geöffnete, ausgewählte Apps werden geschlossen und nach der Bereinigung automatisch wieder geöffnet. "
        "Apps, die sich nicht regulär beenden lassen, werden übersprungen.",
        "Selected apps that are still open will quit and reopen automatically after cleanup. Apps that do not quit "
        "normally will be skipped.");
    if (quitsThroughWindows)
        return paragraph;
    // Without an X11 desktop there is no window to ask, only the termination request.
    return paragraph + QLatin1Char(' ') + AppLanguage::choose(english,
        "In dieser Sitzung erhalten sie eine Beendigungsanforderung und fragen dabei möglicherweise nicht nach "
        "ungesicherten Dokumenten – sichere sie vorher.",
        "In this session they receive a termination request and may not ask about unsaved documents, so save them "
        "first.");
}

// Takes the same flag as confirmButton(). Both need the same value, or the sheet would promise one
// thing and its button another.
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

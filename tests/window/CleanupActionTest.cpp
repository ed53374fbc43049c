/*
 * Runs CleanupAction::cleanSelected on real bundles in temporary folders and judges it by the
 * window state, the files on disk and the notice. A test scans bundles into a TrimWindowState,
 * selects, starts the run and spins the event loop until the state is idle; only then are report
 * and status final. Options replace the administrator step, the restart, the app lifecycle or the
 * worker. Tests that need an unprivileged user start this program again as "nobody" with one
 * disabled test, passing paths through the environment. Settings, language and tool overrides are
 * shared by the whole process.
 */
#include "WidgetTestSupport.h"

#include "clean/BundleCleaner.h"
#include "clean/StorageSavingsNotice.h"
#include "platform/ToolRunner.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/FakeCleanupRuntime.h"
#include "lifecycle/OperationFlag.h"
#include "language/AppLanguage.h"
#include "platform/Errors.h"
#include "platform/SystemTools.h"
#include "scan/BundleScannerBatch.h"
#include "scan/HostArchitecture.h"
#include "scan/SealNotes.h"
#include "support/AsUser.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "lifecycle/StandInApps.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"
#include "updates/AppUpdates.h"
#include "window/CleanupAction.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/TrimWindowState.h"

#include <QAbstractButton>
#include <QTimer>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using StandInApps::launch;
using StandInApps::runnableApp;
using StandInApps::runningInstances;

namespace {

// Stands in for the administrator step: the script runs in a plain shell with the rights of the
// test process, so no dialog appears.
ToolResult runWithShell(const std::string& script)
{
    return ToolRunner::runUndecoded("/bin/sh", {"-c", script});
}

// Each test gets a new object, so its temporary folder, recorded statuses and restart counter
// start empty. The lambdas made by options() and recordStatuses() capture `this`, so a run has to
// be over before the fixture goes.
class CleanupActionTest : public ::testing::Test {
protected:
    BuiltHelpers builtHelpers;
    TempDir dir;
    // Has to stay below `dir`: members are initialised in the order of their declaration, and this
    // path is built from the temporary folder.
    fs::path applications = dir / "Applications";
    std::vector<QString> statuses;
    int restartRequests = 0;

    void SetUp() override
    {
        // Settings are cleared before and after a test, so that a language or backup choice made
        // in one does not decide the outcome of the next.
        clearSettings();
        fs::create_directories(applications);
    }

    void TearDown() override
    {
        // Closes the notice a run left behind, so that the next test does not find it. Tests that
        // run several cleanups dismiss the earlier notices themselves. The call also has to
        // succeed after tests that end without a notice.
        EXPECT_TRUE(dismissNotice());
        clearSettings();
    }


    // A sealed Universal app with removable (fr, ja) and protected (de, en, Base) languages.
    static fs::path sealedApp(const fs::path& folder, const std::string& name)
    {
        return CodeSeal::sealedLanguageApp(folder, name, false);
    }

    // Scans in the calling thread and ignores the progress. The tests count on the scans standing
    // in the order of `urls`, since they address scans and results by index.
    static void scanInto(TrimWindowState& state, const std::vector<fs::path>& urls)
    {
        state.setScans(BundleScanner::scanAll(urls, [](std::size_t, std::size_t, const std::string&) {}));
    }

    // The defaults for a run without dialogs: scripts go to a plain shell and a restart is only
    // counted. With a null runtime the lifecycle works on real processes, and an app gets 5
    // seconds to quit. Tests change single fields of the returned value.
    CleanupAction::Options options()
    {
        CleanupAction::Options o;
        o.scriptRunner = runWithShell;
        o.restartSend = [this](const SystemRestart::Event&) { ++restartRequests; };
        o.makeCoordinator = [](bool english) {
            return std::make_unique<CleanupAppLifecycle>(nullptr, english, 5.0);
        };
        return o;
    }

    // Has to be called before the run starts, because the first status is set inside
    // cleanSelected(). With `state` as the context object, the connection ends together with it.
    void recordStatuses(TrimWindowState& state)
    {
        QObject::connect(&state, &TrimWindowState::statusChanged, &state, [this, &state] { statuses.push_back(state.status()); });
    }

    // Looks for the exact text anywhere in the record, so it tells that a status was shown, not
    // when.
    bool sawStatus(const QString& text) const
    {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }

    // The child's side of a test run as "nobody": the bundle PARVELA_CLEANUP_FIXTURE names, scanned
    // into `state` with its languages selected.
    static void takeFixture(TrimWindowState& state, fs::path& fixture)
    {
        // The assertions here leave only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        const char* named = std::getenv("PARVELA_CLEANUP_FIXTURE");
        ASSERT_NE(named, nullptr);
        // As root, the test could change the bundle directly and nothing would be queued for the
        // administrator step, so the test refuses to run that way.
        ASSERT_NE(::getuid(), 0u);
        fixture = named;
        scanInto(state, {fixture});
        ASSERT_EQ(state.scans().size(), 1u);
        ASSERT_TRUE(state.scans()[0].issues.empty()) << state.scans()[0].issues[0].message;
        state.updateSelection(state.scans()[0], RowKind::languages, true);
    }

    // This test program, as "nobody", running only the (disabled) test `name` of this fixture.
    static ToolResult runTestAsNobody(const std::string& name)
    {
        // setpriv changes user and group to 65534 and drops the other groups, which needs a caller
        // with the right to do so. The link /proc/self/exe is read here, in the parent; resolved
        // in the child it would name setpriv. The filter selects a single test, and the extra flag
        // is needed because that test is disabled.
        return ToolRunner::run("/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", "--", fs::read_symlink("/proc/self/exe").string(),
             "--gtest_also_run_disabled_tests", "--gtest_filter=CleanupActionTest." + name});
    }

    // Waits by spinning the event loop, not by blocking, so timers and status handlers keep
    // working during the run. The result is false when the limit passes, so callers assert it
    // before they read the report.
    static bool waitForIdle(const TrimWindowState& state)
    {
        return waitUntil([&] { return !state.busy(); }, 300s);
    }
};

TEST_F(CleanupActionTest, ThreeSelectedAppsAreCleanedVerifiedMeasuredAndReported)
{
    const std::vector<fs::path> apps = {sealedApp(applications, "Alpha"), sealedApp(applications, "Beta"),
                                        sealedApp(applications, "Gamma")};
    TrimWindowState state;
    scanInto(state, apps);
    state.selectAll();
    ASSERT_EQ(state.selectedLanguages().size(), 3u);
    ASSERT_EQ(state.selectedArchitectures().size(), 3u);
    // Copies the ids before the run, because the rescan replaces the records they come from.
    const auto oldIds = std::vector<std::string>{state.scans()[0].id, state.scans()[1].id, state.scans()[2].id};
    recordStatuses(state);

    CleanupAction::cleanSelected(state, options());
    // These values are read before the event loop turns, so the call itself has to mark the window
    // busy, tell the update controller and set the first status.
    EXPECT_TRUE(state.busy());
    EXPECT_TRUE(state.cleaning());
    EXPECT_TRUE(AppUpdates::shared().operationInProgress());
    EXPECT_EQ(state.status(), "Laufende Apps werden beendet…");
    ASSERT_TRUE(waitForIdle(state));

    EXPECT_FALSE(state.cleaning());
    EXPECT_FALSE(AppUpdates::shared().operationInProgress());
    EXPECT_EQ(state.status(), "3 erfolgreich · 0 übersprungen · 0 mit Problemen");
    for (const char* expected : {"Bereinige 1 von 3 · Alpha", "Bereinige 2 von 3 · Beta", "Bereinige 3 von 3 · Gamma",
                                 "Änderungen und Signaturen werden geprüft…",
                                 "Zuvor geöffnete Apps werden wieder gestartet…"})
        EXPECT_TRUE(sawStatus(QString::fromUtf8(expected))) << expected;

    ASSERT_TRUE(state.cleanupReport().has_value());
    const TrimReport& report = *state.cleanupReport();
    // The test never switches backups on, so this also checks that they are on when the settings
    // are clear.
    EXPECT_TRUE(report.backup);
    ASSERT_EQ(report.results.size(), 3u);
    for (const auto& result : report.results) {
        EXPECT_EQ(result.outcome, TrimResult::Outcome::success) << result.name << ": " << result.note;
        EXPECT_EQ(result.note, "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.");
        ASSERT_TRUE(result.removedBytes.has_value());
        // Only a lower bound is checked, since the exact number depends on the program slices that
        // the installed toolchain builds.
        EXPECT_GT(*result.removedBytes, 9000);
    }

    const std::string host = HostArchitecture::current();
    for (const auto& app : apps) {
        EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj"));
        EXPECT_FALSE(fs::exists(app / "Contents/Resources/ja.lproj"));
        EXPECT_TRUE(fs::exists(app / "Contents/Resources/de.lproj"));
        EXPECT_TRUE(fs::exists(app / "Contents/Resources/Base.lproj"));
        // Reads the architectures from the program on disk. Of the Universal binary, just the
        // slice of the machine running the test may be left.
        EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(app / "Contents/MacOS" / app.stem()), std::set<std::string>{host});
    }
    // Counts every entry of the folder, so it must hold no other backups when this test starts.
    // Tests that would add to it switch the backup off or clear it.
    const fs::path backups = fs::path(std::getenv("HOME")) / "Parvela Backups";
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 3);

    EXPECT_TRUE(state.selectedLanguages().empty());
    EXPECT_TRUE(state.selectedArchitectures().empty());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(state.scans()[i].id, oldIds[i]) << "rescanned";
        EXPECT_FALSE(state.scans()[i].languages.contains("fr"));
        EXPECT_FALSE(state.scans()[i].hasUniversalBinary);
    }

    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Bereinigung beendet");
    const std::string message = notice->informativeText().toStdString();
    // rfind with position 0 and a result of 0 is a check of the beginning. It fixes the order of
    // the message: the savings first, then the counts, then the hint about the results.
    EXPECT_EQ(message.rfind(StorageSavingsNotice::cleanupMessage(report, false) + "\n\n" +
                                "3 erfolgreich · 0 übersprungen · 0 mit Problemen\n\nDie Ergebnisübersicht zeigt",
                            0),
              0u)
        << message;
    QAbstractButton* restart = nullptr;
    for (QAbstractButton* button : notice->buttons())
        if (button->text() == "Mac neu starten…")
            restart = button;
    ASSERT_NE(restart, nullptr);
    restart->click();
    // The request may come only after the notice has closed, so the counter is waited for and not
    // read right after the click.
    EXPECT_TRUE(waitUntil([&] { return restartRequests == 1; }));
}

// A restart that cannot be requested (no session manager to ask) is not offered at all; the notice
// then has only its way to the results.
TEST_F(CleanupActionTest, TheRestartIsOfferedOnlyWhereItCanBeRequested)
{
    // Both rounds share one folder, so each uses an app name of its own. The first notice is
    // dismissed at the end of its round, so that the second round reads its own buttons.
    for (const bool available : {false, true}) {
        const fs::path app = sealedApp(applications, available ? "Lingo Reachable" : "Lingo Alone");
        TrimWindowState state;
        scanInto(state, {app});
        state.updateSelection(state.scans()[0], RowKind::languages, true);
        CleanupAction::Options o = options();
        o.restartAvailable = [available] { return available; };
        CleanupAction::cleanSelected(state, o);
        ASSERT_TRUE(waitForIdle(state));
        QMessageBox* notice = visibleNotice();
        ASSERT_NE(notice, nullptr);
        QStringList buttons;
        for (QAbstractButton* button : notice->buttons())
            buttons << button->text();
        EXPECT_EQ(buttons.size(), available ? 2 : 1) << buttons.join(", ").toStdString();
        EXPECT_TRUE(buttons.contains("Ergebnis ansehen"));
        EXPECT_EQ(buttons.contains("Mac neu starten…"), available);
        EXPECT_TRUE(dismissNotice());
    }
}

// Only languages are selected. The missing fr.lproj shows that the cleanup ran, and the program
// still holding both architectures shows that it stayed within the selection.
TEST_F(CleanupActionTest, OnlyTheSelectedKindOfCleanupIsDone)
{
    const fs::path app = sealedApp(applications, "Lingo");
    TrimWindowState state;
    scanInto(state, {app});
    state.updateSelection(state.scans()[0], RowKind::languages, true);
    CleanupAction::cleanSelected(state, options());
    ASSERT_TRUE(waitForIdle(state));
    ASSERT_EQ(state.cleanupReport()->results.size(), 1u);
    EXPECT_EQ(state.cleanupReport()->results[0].outcome, TrimResult::Outcome::success);
    EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj"));
    EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(app / "Contents/MacOS/Lingo"), (std::set<std::string>{"arm64", "x86_64"}));
}

TEST_F(CleanupActionTest, AStaleSelectionLeavesTheWindowUnchanged)
{
    TrimWindowState state;
    scanInto(state, {sealedApp(applications, "Stale")});
    // An id that belongs to no scan, as a selection left from an earlier list would hold. The run
    // finds nothing to clean and has to return before it touches status or flags.
    state.setSelectedLanguages({"00000000-0000-4000-8000-000000000000"});
    state.setStatus("unverändert");
    CleanupAction::cleanSelected(state, options());
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(AppUpdates::shared().operationInProgress());
    EXPECT_EQ(state.status(), "unverändert");
    // Gives a run that was started by mistake some time to show itself before the missing report
    // is checked.
    spin(200);
    EXPECT_FALSE(state.cleanupReport().has_value());
}

TEST_F(CleanupActionTest, ABundleWhoseSignatureBreaksIsFailedAndTheLanguageOfTheMomentEndsTheRun)
{
    const fs::path good = sealedApp(applications, "Good");
    const fs::path broken = sealedApp(applications, "Broken");
    // Changes a sealed file after the signing, so the signature is broken before the cleanup
    // begins.
    writeFile(broken / "Contents/Resources/data.bin", "tampered after sealing");
    TrimWindowState state;
    scanInto(state, {good, broken});
    state.selectAll();
    recordStatuses(state);
    // Switches the language in the middle of the run, just as the second bundle starts. The notes
    // and progress checked below stay German, the language of the start, while the final status
    // and the notice are English, the language at the end.
    QObject::connect(&state, &TrimWindowState::statusChanged, &state, [&] {
        if (state.status().startsWith("Bereinige 2 von 2"))
            AppLanguage::set("en");
    });

    CleanupAction::cleanSelected(state, options());
    ASSERT_TRUE(waitForIdle(state));

    EXPECT_TRUE(sawStatus("Änderungen und Signaturen werden geprüft…")) << "progress stays in the starting language";
    const auto& results = state.cleanupReport()->results;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, TrimResult::Outcome::success);
    EXPECT_EQ(results[0].note, "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.");
    EXPECT_EQ(results[1].outcome, TrimResult::Outcome::failed);
    // Its backup fails the check as well: the note does not blame the cleanup.
    EXPECT_EQ(results[1].note, "Signaturprüfung fehlgeschlagen; die Signatur war schon vor der Bereinigung ungültig "
                               "(auch die Sicherung ist betroffen).");
    EXPECT_EQ(state.status(), "1 successful · 0 skipped · 1 with issues");
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Cleanup finished with issues");
    EXPECT_NE(notice->informativeText().indexOf("Restarting your Mac remains optional."), -1);
}

TEST_F(CleanupActionTest, ASignatureBrokenBeforeTheCleanupIsNamedOnlyWhenTheBackupShowsIt)
{
    // The same damage is checked twice, with and without a backup, and only the backup round can
    // say that the signature was bad before. The language is set in each round, so both expected
    // notes are English.
    for (const bool backup : {true, false}) {
        const fs::path broken = sealedApp(applications, backup ? "BrokenWithBackup" : "BrokenWithoutBackup");
        writeFile(broken / "Contents/Resources/data.bin", "tampered after sealing");
        AppLanguage::set("en");
        TrimWindowState state;
        state.setBackup(backup);
        scanInto(state, {broken});
        state.selectAll();

        CleanupAction::cleanSelected(state, options());
        ASSERT_TRUE(waitForIdle(state));

        const auto& results = state.cleanupReport()->results;
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, TrimResult::Outcome::failed);
        // Without a backup there is nothing to compare with, so the note stays the general one.
        EXPECT_EQ(results[0].note, backup ? "Signature check failed; the signature was already invalid before the cleanup "
                                            "(the backup is affected too)."
                                          : "Signature check failed. Please check your backup.");
        if (backup) {
            EXPECT_TRUE(dismissNotice()); // the last one is dismissed by TearDown
        }
    }
}

TEST_F(CleanupActionTest, ASignatureCheckPastItsTimeLimitFailsOnlyItsBundle)
{
    // "Slow" comes first in the list, so the success of "Quick" also shows that a check that ran
    // out of time does not stop the ones after it.
    const fs::path slow = sealedApp(applications, "Slow");
    const fs::path quick = sealedApp(applications, "Quick");
    // The checker hangs for one bundle only; the others are checked by the real one.
    const fs::path checker = dir / "hanging-codesign";
    // The script looks for "Slow.app" in its arguments and then sleeps for 60 seconds, far beyond
    // the limit of 2 set below. Using exec replaces the shell, so stopping the process stops the
    // sleep as well. Other calls pass on to the real checker with their arguments unchanged.
    writeFile(checker, "#!/bin/sh\ncase \"$*\" in *Slow.app*) exec sleep 60;; esac\nexec '" +
                           (BuiltHelpers::folder() / "codesign").string() + "' \"$@\"\n");
    fs::permissions(checker, static_cast<fs::perms>(0755));
    SystemTools::setOverride("codesign", checker);
    ToolRunner::setTimeLimit(std::chrono::seconds(2));
    AppLanguage::set("en");
    TrimWindowState state;
    scanInto(state, {slow, quick});
    state.selectAll();

    CleanupAction::cleanSelected(state, options());
    // The result is kept in a variable so that the time limit, which holds for the whole process,
    // is reset before the assertion can leave the test.
    const bool idle = waitForIdle(state);
    ToolRunner::setTimeLimit(std::nullopt);
    ASSERT_TRUE(idle);

    const auto& results = state.cleanupReport()->results;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, TrimResult::Outcome::failed);
    EXPECT_EQ(results[0].note, "The signature check ran past its time limit and was stopped. Please check your backup.");
    EXPECT_EQ(results[1].outcome, TrimResult::Outcome::success);
    EXPECT_EQ(results[1].note, "Selected cleanup completed; signature valid.");
}

// Signal 0 sends nothing and only asks whether the process exists. The link is read with an error
// code, so a process that vanishes between the two calls gives an empty path and no exception.
bool gone(int pid)
{
    // A process that has ended but was not yet collected has no executable any more.
    return waitUntil([&] {
        std::error_code error;
        return ::kill(pid, 0) != 0 || fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).empty();
    }, 60s);
}

// Deletes the files directly in Resources whose names begin with "ready-"; rfind with position 0
// matches only at the beginning of the name.
void removeReadyMarkers(const fs::path& bundle)
{
    for (const auto& entry : fs::directory_iterator(bundle / "Contents/Resources"))
        if (entry.path().filename().string().rfind("ready-", 0) == 0)
            fs::remove(entry.path());
}

// The running app stands between two that are not running, so the reopened remark in its note, and
// its absence from the first app's note, show that results stay with their own bundle.
TEST_F(CleanupActionTest, ARunningAppIsQuitCleanedVerifiedAndReopened)
{
    const fs::path first = sealedApp(applications, "First");
    const fs::path runner = runnableApp(applications, "Runner");
    const fs::path last = sealedApp(applications, "Last");
    TrimWindowState state;
    scanInto(state, {first, runner, last});
    state.selectAll();
    ASSERT_EQ(state.selectedLanguages().size(), 3u);
    const int pid = launch(runner);
    ASSERT_GT(pid, 0);
    // Exactly one instance runs before the cleanup, so the one found afterwards with a different
    // process id must have been started by the run.
    ASSERT_EQ(runningInstances(runner), std::vector<int>{pid});
    recordStatuses(state);

    CleanupAction::cleanSelected(state, options());
    ASSERT_TRUE(waitForIdle(state));

    EXPECT_TRUE(gone(pid)) << "the running instance was asked to quit";
    EXPECT_TRUE(sawStatus("Beende laufende App · Runner"));
    const auto& results = state.cleanupReport()->results;
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results)
        EXPECT_EQ(result.outcome, TrimResult::Outcome::success) << result.name << ": " << result.note;
    EXPECT_EQ(results[1].note, "Ausgewählte Bereinigung abgeschlossen; Signatur gültig. · " +
                                   CleanupAppLifecycle::reopenedMessage(false));
    EXPECT_EQ(results[0].note, "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.");
    EXPECT_FALSE(fs::exists(runner / "Contents/Resources/fr.lproj"));
    EXPECT_EQ(state.status(), "3 erfolgreich · 0 übersprungen · 0 mit Problemen");

    // The new process may appear a little after the run is reported idle, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return runningInstances(runner).size() == 1; }, 60s)) << "reopened";
    EXPECT_NE(runningInstances(runner).front(), pid);
    // The reopened app is a real process and would outlive the test, so it is ended here.
    for (int reopened : runningInstances(runner))
        ::kill(reopened, SIGTERM);
}

TEST_F(CleanupActionTest, AnAppThatDoesNotQuitInTimeIsSkippedAndLeftUnchanged)
{
    const fs::path stubborn = runnableApp(applications, "Stubborn", "stubborn");
    TrimWindowState state;
    scanInto(state, {stubborn});
    state.selectAll();
    const std::string oldId = state.scans()[0].id;
    const int pid = launch(stubborn);
    ASSERT_GT(pid, 0);
    CleanupAction::Options o = options();
    // One second replaces the usual five, because this app never quits and the test has to wait
    // for the whole limit.
    o.makeCoordinator = [](bool english) { return std::make_unique<CleanupAppLifecycle>(nullptr, english, 1.0); };

    CleanupAction::cleanSelected(state, o);
    ASSERT_TRUE(waitForIdle(state));

    const auto& result = state.cleanupReport()->results.at(0);
    EXPECT_EQ(result.outcome, TrimResult::Outcome::skipped);
    EXPECT_EQ(result.note, CleanupAppLifecycle::notFullyQuitMessage(false));
    // A skipped bundle reports zero removed bytes, which differs from having no value at all.
    EXPECT_EQ(result.removedBytes, std::optional<std::int64_t>(0));
    EXPECT_TRUE(fs::exists(stubborn / "Contents/Resources/fr.lproj"));
    EXPECT_EQ(state.scans()[0].id, oldId) << "a skipped bundle is not rescanned";
    EXPECT_EQ(state.status(), "0 erfolgreich · 1 übersprungen · 0 mit Problemen");
    // The same process id is still running: when the time is up, the app is left alone and not
    // killed.
    EXPECT_EQ(runningInstances(stubborn), std::vector<int>{pid});
    fs::remove(stubborn / "Contents/Info.plist"); // the stand-in ends itself when its bundle goes
    EXPECT_TRUE(gone(pid));
}

// The app is not running during the quit phase and starts only while the bundle before it is
// cleaned. A single check at the beginning would miss it, so the run has to look again when the
// app's turn comes.
TEST_F(CleanupActionTest, AnAppStartedAgainBeforeItsTurnIsSkipped)
{
    const fs::path first = sealedApp(applications, "Early");
    const fs::path runner = runnableApp(applications, "Later");
    TrimWindowState state;
    scanInto(state, {first, runner});
    state.selectAll();
    int pid = 0;
    QObject::connect(&state, &TrimWindowState::statusChanged, &state, [&] {
        // The check for pid 0 makes the launch happen once, even if the same status is announced
        // again. The later assertion on `pid` shows that the moment was reached at all.
        if (pid == 0 && state.status() == "Bereinige 1 von 2 · Early")
            pid = launch(runner);
    });

    CleanupAction::cleanSelected(state, options());
    ASSERT_TRUE(waitForIdle(state));

    ASSERT_GT(pid, 0);
    const auto& results = state.cleanupReport()->results;
    EXPECT_EQ(results.at(0).outcome, TrimResult::Outcome::success);
    EXPECT_EQ(results.at(1).outcome, TrimResult::Outcome::skipped);
    EXPECT_EQ(results.at(1).note, "App wurde erneut gestartet; keine Bereinigung ausgeführt.");
    EXPECT_TRUE(fs::exists(runner / "Contents/Resources/fr.lproj"));
    ::kill(pid, SIGTERM);
}

// Differs from the test above in the moment of the start: here the app's own turn has begun. The
// outcome is therefore "failed" and not "skipped", although nothing was removed in either case.
TEST_F(CleanupActionTest, AnAppStartedAgainDuringItsOwnCleanFails)
{
    const fs::path runner = runnableApp(applications, "Eager", "quits", 40'000'000);
    TrimWindowState state;
    scanInto(state, {runner});
    state.selectAll();
    const fs::path backups = fs::path(std::getenv("HOME")) / "Parvela Backups";
    // The watch below takes the appearance of this folder as the sign that the backup has begun. A
    // folder left by another test would set it off at once, before the app's turn.
    fs::remove_all(backups);
    int pid = 0;
    QTimer watch;
    // A timer with interval 0 fires on each pass of the event loop, so the app is started as soon
    // as possible after the folder appears. This works because waitForIdle() keeps the loop
    // turning.
    QObject::connect(&watch, &QTimer::timeout, &state, [&] {
        if (pid == 0 && fs::exists(backups)) {
            pid = launch(runner);
            removeReadyMarkers(runner);
        }
    });
    watch.start(0);

    CleanupAction::cleanSelected(state, options());
    ASSERT_TRUE(waitForIdle(state));
    watch.stop();

    ASSERT_GT(pid, 0);
    const auto& result = state.cleanupReport()->results.at(0);
    EXPECT_EQ(result.outcome, TrimResult::Outcome::failed);
    EXPECT_EQ(result.note, "App wurde während der Vorbereitung erneut gestartet. Bereinigung angehalten.");
    EXPECT_TRUE(fs::exists(runner / "Contents/Resources/fr.lproj"));
    ::kill(pid, SIGTERM);
}

// Runs in a child process that has dropped to the user "nobody" (see below): the bundle belongs to
// root, so what the user may not change is queued for the administrator run, which is refused.
TEST_F(CleanupActionTest, DISABLED_RefusedAdministratorRunAsUnprivilegedUser)
{
    TrimWindowState state;
    fs::path fixture;
    ASSERT_NO_FATAL_FAILURE(takeFixture(state, fixture));
    CleanupAction::Options o = options();
    int scripts = 0;
    // Answers as a dismissed password dialog does, with code 126 and a message. The message ends
    // in a line break, which the note expected below no longer has. The counter shows that the
    // user is asked once and not again after the refusal.
    o.scriptRunner = [&scripts](const std::string&) {
        ++scripts;
        return ToolResult{126, "Error executing command as another user: Request dismissed\n"};
    };
    CleanupAction::cleanSelected(state, o);
    ASSERT_TRUE(waitForIdle(state));
    EXPECT_EQ(scripts, 1);
    ASSERT_EQ(state.cleanupReport()->results.size(), 1u);
    const TrimResult& result = state.cleanupReport()->results[0];
    EXPECT_EQ(result.outcome, TrimResult::Outcome::failed);
    EXPECT_EQ(result.note, "Error executing command as another user: Request dismissed");
    EXPECT_EQ(state.status(), "0 erfolgreich · 0 übersprungen · 1 mit Problemen");
}

TEST_F(CleanupActionTest, ARefusedAdministratorRunFailsTheBundleAndKeepsTheUsersOwnChanges)
{
    // A folder separate from the fixture's own, opened so that the child process running as
    // "nobody" can reach the bundle inside.
    TempDir shared;
    openForOthers(shared.path());
    const fs::path app = sealedApp(shared.path(), "Owned");
    // The user may change Resources and ja.lproj, but not fr.lproj, which stays root's.
    const auto giveToNobody = [](const fs::path& item) { ASSERT_EQ(::chown(item.c_str(), 65534, 65534), 0); };
    // Removing a folder takes write access to its parent and, to empty it, to the folder itself.
    // With Resources and ja.lproj handed over, the user can remove ja.lproj; the files in fr.lproj
    // stay out of reach because that folder still belongs to root.
    giveToNobody(app / "Contents/Resources");
    giveToNobody(app / "Contents/Resources/ja.lproj");
    for (const auto& entry : fs::directory_iterator(app / "Contents/Resources/ja.lproj"))
        giveToNobody(entry.path());

    ::setenv("PARVELA_CLEANUP_FIXTURE", app.c_str(), 1);
    const ToolResult child = runTestAsNobody("DISABLED_RefusedAdministratorRunAsUnprivilegedUser");
    ::unsetenv("PARVELA_CLEANUP_FIXTURE");
    ASSERT_TRUE(child.succeeded()) << child.output;
    // The exit code alone is not enough: GoogleTest also succeeds when the filter matches no test,
    // for example after a rename. The line with "1 test" shows that the disabled test really ran.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;

    EXPECT_FALSE(fs::exists(app / "Contents/Resources/ja.lproj")) << "removed with the user's own rights";
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj")) << "queued, and the run was refused";
}

// Runs as "nobody" (see below): every change of the root-owned bundle waits for the administrator
// step, and the stand-in for pkexec ends as the real one does when no polkit daemon answers.
TEST_F(CleanupActionTest, DISABLED_AdministratorStepThatCannotStartAsUnprivilegedUser)
{
    TrimWindowState state;
    fs::path fixture;
    ASSERT_NO_FATAL_FAILURE(takeFixture(state, fixture));
    // The test is about a backup being dropped again, so it would prove nothing if none were made.
    ASSERT_TRUE(state.backup());
    const fs::path pkexec = std::getenv("PARVELA_PKEXEC_STANDIN");
    CleanupAction::Options o = options();
    o.scriptRunner = [pkexec](const std::string& script) {
        return ToolRunner::runUndecoded(pkexec, {"/bin/sh", "-c", script});
    };
    CleanupAction::cleanSelected(state, o);
    ASSERT_TRUE(waitForIdle(state));
    ASSERT_EQ(state.cleanupReport()->results.size(), 1u);
    const TrimResult& result = state.cleanupReport()->results[0];
    EXPECT_EQ(result.outcome, TrimResult::Outcome::failed);
    const std::string dropped = "Die App wurde nicht verändert; ihre Sicherung wurde nicht behalten.";
    // Guards the subtraction in the next step: the sizes are unsigned, so a shorter note would
    // wrap to a huge position and substr would throw.
    ASSERT_GT(result.note.size(), dropped.size());
    EXPECT_EQ(result.note.substr(result.note.size() - dropped.size()), dropped) << result.note;
    const fs::path backups = fs::path(std::getenv("HOME")) / "Parvela Backups";
    std::error_code error;
    // With the error code, a folder that does not exist gives an end iterator and a distance of 0,
    // so a missing folder and an empty one both count as no backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(backups, error), fs::directory_iterator()), 0)
        << "no backup of the unchanged app is kept or listed";
}

TEST_F(CleanupActionTest, AnAdministratorStepThatCannotStartKeepsNoBackupOfTheUnchangedApp)
{
    TempDir shared;
    openForOthers(shared.path());
    const fs::path app = sealedApp(shared.path(), "Locked");
    const fs::path pkexec = shared / "pkexec";
    writeFile(pkexec, "#!/bin/sh\necho 'Error getting authority: Error initializing authority: Could not connect: No such "
                      "file or directory' >&2\nexit 127\n");
    // Takes group and other write from the full set, which turns 0777 into 0755: "nobody" may run
    // the script but not change it.
    fs::permissions(pkexec, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);

    ::setenv("PARVELA_CLEANUP_FIXTURE", app.c_str(), 1);
    ::setenv("PARVELA_PKEXEC_STANDIN", pkexec.c_str(), 1);
    const ToolResult child = runTestAsNobody("DISABLED_AdministratorStepThatCannotStartAsUnprivilegedUser");
    ::unsetenv("PARVELA_CLEANUP_FIXTURE");
    ::unsetenv("PARVELA_PKEXEC_STANDIN");
    ASSERT_TRUE(child.succeeded()) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    // Checked by the parent as well, on the disk itself, after the child has judged the report.
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj")) << "the app was not changed";
}

// The stubborn app was asked before the cancel: it is given the rest of its time at the end and,
// still there then, reported as closing; the app after it is never asked.
TEST_F(CleanupActionTest, CancelEndsTheWaitForAStubbornAppAndCleansNothing)
{
    // The three apps stand for the three states a cancel can meet: already quit, asked and still
    // running, and not yet asked. Each one has its own expected note below.
    const fs::path runner = runnableApp(applications, "Runner");
    const fs::path stubborn = runnableApp(applications, "Stubborn", "stubborn");
    const fs::path later = sealedApp(applications, "Later");
    TrimWindowState state;
    scanInto(state, {runner, stubborn, later});
    state.selectAll();
    const int runnerPid = launch(runner);
    const int stubbornPid = launch(stubborn);
    ASSERT_GT(runnerPid, 0);
    ASSERT_GT(stubbornPid, 0);
    CleanupAction::Options o = options();
    // Long enough that the cancel, about 300 milliseconds after the second app is asked, clearly
    // falls within the waiting time.
    const double deadline = 15.0;
    o.makeCoordinator = [deadline](bool english) { return std::make_unique<CleanupAppLifecycle>(nullptr, english, deadline); };

    QElapsedTimer clock;
    clock.start();
    const auto control = CleanupAction::cleanSelected(state, o);
    ASSERT_NE(control, nullptr);
    // The apps are asked in list order, so once this status shows, the run is done with the first
    // app and waits for the stubborn one.
    ASSERT_TRUE(waitUntil([&] { return state.status() == "Beende laufende App · Stubborn"; }, 60s));
    spin(300);
    control->cancel();
    ASSERT_TRUE(waitForIdle(state));
    // A cancel that dropped the wait at once would end the run long before 15000 milliseconds. The
    // status the user sees must not call an app closed, or left alone, while its time to quit is
    // still running.
    EXPECT_GE(clock.elapsed(), deadline * 1000) << "the app asked before the cancel had all its time";
    EXPECT_FALSE(OperationFlag::shared().running());

    const auto& results = state.cleanupReport()->results;
    ASSERT_EQ(results.size(), 3u);
    // In list order: the app that quit is opened again, the one still running is reported as
    // closing, and the one never asked has no addition.
    const std::string notes[] = {"Abgebrochen. · Automatisch wieder geöffnet.",
                                 "Abgebrochen. · " + CleanupAppLifecycle::stillClosingMessage(false), "Abgebrochen."};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].outcome, TrimResult::Outcome::skipped) << results[i].name;
        EXPECT_EQ(results[i].note, notes[i]) << results[i].name;
    }
    for (const auto& bundle : {runner, stubborn, later})
        EXPECT_TRUE(fs::exists(bundle / "Contents/Resources/fr.lproj")) << bundle;
    EXPECT_EQ(state.status(), "0 erfolgreich · 3 übersprungen · 0 mit Problemen");
    EXPECT_EQ(runningInstances(stubborn), std::vector<int>{stubbornPid}) << "never forced";

    ASSERT_TRUE(waitUntil([&] { return runningInstances(runner).size() == 1; }, 60s)) << "reopened";
    for (int reopened : runningInstances(runner))
        ::kill(reopened, SIGTERM);
    fs::remove(stubborn / "Contents/Info.plist"); // the stand-in ends itself when its bundle goes
    EXPECT_TRUE(gone(stubbornPid));
}

// An app the cleanup quit goes back to the user unless the cleanup broke its signature: reopened
// when it verifies, and when it had no valid signature before the cleanup either (no signature at
// all, or one already broken); left closed, with the reason, when the cleanup is what broke it.
TEST_F(CleanupActionTest, AQuitAppIsReopenedUnlessTheCleanupBrokeItsSignature)
{
    // `prepare` damages or rebuilds the app before it is scanned and launched. `note` is the
    // complete text expected in the report, including the part about reopening.
    struct Case {
        const char* name;
        std::function<void(const fs::path& app)> prepare;
        bool reopened;
        std::string note;
    };
    // Read before a case sets an override: the script of the last case hands over to this checker,
    // and must not be given its own path.
    const fs::path realCodesign = SystemTools::codesign();
    const Case cases[] = {
        {"Valid", [](const fs::path&) {}, true,
         "Ausgewählte Bereinigung abgeschlossen; Signatur gültig. · Automatisch wieder geöffnet."},
        // Built as runnableApp builds it, without a framework and never sealed: no signature at all.
        {"Unsigned",
         [](const fs::path& app) {
             // Replaces the sealed app that runnableApp() made with an unsigned one of the same
             // name and program, so the path the loop holds stays valid.
             const fs::path folder = app.parent_path();
             fs::remove_all(app);
             BundleBuilder::app(folder / "Unsigned.app", "Unsigned", readFile(LIFECYCLE_FIXTURE))
                 .executableBit("Contents/MacOS/Unsigned")
                 .file("Contents/Resources/fixture-mode", "quits")
                 .lproj("Contents/Resources", "fr", {6000})
                 .lproj("Contents/Resources", "de", {1000});
         },
         true, "Nicht signiert. · Automatisch wieder geöffnet."},
        // Signed, and its program's signature already gone: the checker finds no signature in the
        // program, but the bundle's was broken, not absent.
        {"SignatureGone", [](const fs::path& app) { fs::remove(app / "Contents/_CodeSignature/CodeSignature"); },
         true, "Signaturprüfung fehlgeschlagen; die Signatur war schon vor der Bereinigung ungültig. · Automatisch wieder geöffnet."},
        {"Broken",
         [](const fs::path& app) { std::ofstream(app / "Contents/Resources/de.lproj/Localizable-0.strings", std::ios::app) << "edited"; },
         true, "Signaturprüfung fehlgeschlagen; die Signatur war schon vor der Bereinigung ungültig. · Automatisch wieder geöffnet."},
        // The checker sees the seal broken once the cleanup removed the French folder.
        {"BrokenByCleanup",
         [&](const fs::path& app) {
             // Placed beside the bundle and not in it, since an extra file inside could itself
             // upset the seal. While fr.lproj exists the real checker answers; once the cleanup
             // has removed it, the script reports a broken seal. Only the cleanup can thus be the
             // cause.
             const fs::path checker = app.parent_path() / "codesign-after-cleanup";
             writeFile(checker, "#!/bin/sh\nif [ ! -e '" + (app / "Contents/Resources/fr.lproj").string() +
                                    "' ]; then echo 'a sealed resource is missing'; exit 1; fi\nexec '" +
                                    realCodesign.string() + "' \"$@\"\n");
             fs::permissions(checker, fs::perms::owner_all);
             SystemTools::setOverride("codesign", checker);
         },
         false,
         "Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen. · Nicht automatisch geöffnet: Signatur nicht als gültig "
         "bestätigt. Bitte die Sicherung prüfen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path app = runnableApp(folder.path(), c.name);
        // Has to come before the scan and the launch, so that both meet the app in the state the
        // case describes.
        c.prepare(app);
        TrimWindowState state;
        scanInto(state, {app});
        // Without a backup there is no copy to compare with, so the notes saying the signature was
        // already invalid rest on what was found in the app before its cleanup, and they do not
        // mention a backup.
        state.setBackup(false);
        state.updateSelection(state.scans()[0], RowKind::languages, true);
        const int pid = launch(app);
        ASSERT_GT(pid, 0);

        CleanupAction::cleanSelected(state, options());
        ASSERT_TRUE(waitForIdle(state));
        BuiltHelpers::use({"codesign"}); // the next case checks with the real checker again
        EXPECT_TRUE(dismissNotice());

        // Holds for every case: a missing or broken signature does not keep the languages from
        // being removed, it only decides the note and the reopening.
        EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj")) << "cleaned";
        ASSERT_EQ(state.cleanupReport()->results.size(), 1u);
        EXPECT_EQ(state.cleanupReport()->results[0].note, c.note);
        EXPECT_TRUE(gone(pid)) << "quit for the cleanup";
        if (c.reopened)
            EXPECT_TRUE(waitUntil([&] { return runningInstances(app).size() == 1; }, 60s)) << "reopened";
        else
            EXPECT_EQ(runningInstances(app), std::vector<int>{}) << "left closed";
        // Ends what was reopened before the temporary folder of this case is removed.
        for (int running : runningInstances(app))
            ::kill(running, SIGTERM);
    }
}

// An app built without any signature: its plan says so before the cleanup and its report after,
// in both languages, rather than calling a signature broken; not valid all the same.
TEST_F(CleanupActionTest, AnAppWithoutAnySignatureIsCalledNotSigned)
{
    for (const bool english : {false, true}) {
        AppLanguage::set(english ? "en" : "de");
        TempDir folder;
        const fs::path app = CodeSeal::unsignedLanguageApp(folder.path(), "Plain");
        TrimWindowState state;
        scanInto(state, {app});
        ASSERT_TRUE(state.scans()[0].hasRemovableLanguages());
        // Works on a copy, because noteSignatureBefore() writes its findings into the scan it is
        // given and the state's own record should stay as scanned.
        AppScan planned = state.scans()[0];
        BundleCleaner::noteSignatureBefore(planned);
        // Both flags are set: an unsigned app counts as invalid too, and `notSigned` only chooses
        // the wording. The failed outcome after the cleanup follows the same rule.
        EXPECT_TRUE(planned.signatureInvalid);
        EXPECT_TRUE(planned.notSigned);
        EXPECT_EQ(SealNotes::signatureAlreadyInvalid(planned, english), english ? "Not signed" : "Nicht signiert");

        state.setBackup(false);
        state.updateSelection(state.scans()[0], RowKind::languages, true);
        CleanupAction::cleanSelected(state, options());
        ASSERT_TRUE(waitForIdle(state));
        EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj")) << "cleaned";
        const auto& results = state.cleanupReport()->results;
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, TrimResult::Outcome::failed) << "not a valid signature";
        EXPECT_EQ(results[0].note, english ? "Not signed." : "Nicht signiert.");
        if (!english) {
            EXPECT_TRUE(dismissNotice()); // the last one is dismissed by TearDown
        }
    }
}

// Cancelling must not leave a bundle half cleaned. The first one is therefore finished and counted
// as a success, and the cancel takes effect before the second.
TEST_F(CleanupActionTest, CancelWhileABundleIsCleanedFinishesItAndSkipsTheRest)
{
    const fs::path first = sealedApp(applications, "First");
    const fs::path second = sealedApp(applications, "Second");
    const fs::path third = sealedApp(applications, "Third");
    TrimWindowState state;
    scanInto(state, {first, second, third});
    state.selectAll();
    // No backup: the shared backup folder stays as the other tests expect it.
    state.setBackup(false);
    // The relaunch check of the first bundle is where the user presses Cancel: its cleaning has begun.
    std::shared_ptr<CleanupRun::Control> control;
    // The fake runtime replaces real processes and calls `onListing` whenever the lifecycle asks
    // for running apps, which gives the test a fixed point inside the run.
    auto runtime = std::make_shared<FakeCleanupRuntime>();
    runtime->onListing = [&](FakeCleanupRuntime&) {
        // `control` is filled only when cleanSelected() returns, so a listing made before that
        // finds it empty. The status check leaves out the listings of the quit phase, where a
        // cancel would skip all three bundles.
        if (control && state.status().startsWith("Bereinige 1 von 3"))
            control->cancel();
    };
    CleanupAction::Options o = options();
    o.makeCoordinator = [runtime](bool english) { return std::make_unique<CleanupAppLifecycle>(runtime, english, 5.0); };

    control = CleanupAction::cleanSelected(state, o);
    ASSERT_TRUE(waitForIdle(state));

    const auto& results = state.cleanupReport()->results;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].outcome, TrimResult::Outcome::success) << results[0].note;
    EXPECT_FALSE(fs::exists(first / "Contents/Resources/fr.lproj")) << "the bundle being cleaned was finished";
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(results[i].outcome, TrimResult::Outcome::skipped) << results[i].name;
        EXPECT_EQ(results[i].note, "Abgebrochen.") << results[i].name;
    }
    EXPECT_TRUE(fs::exists(second / "Contents/Resources/fr.lproj"));
    EXPECT_TRUE(fs::exists(third / "Contents/Resources/fr.lproj"));
    EXPECT_EQ(state.status(), "1 erfolgreich · 2 übersprungen · 0 mit Problemen");
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Bereinigung abgebrochen") << "not \"finished\": the user stopped it";
}

// A run that cannot go on ends like any other: the window and the update controller are free again,
// nothing was changed, what was quit is reopened, and the status line and a notice say why.
TEST_F(CleanupActionTest, ARunThatCannotGoOnEndsCleanlyAndSaysWhy)
{
    // `breakRun` makes one option throw, and `reason` is the text expected at the end of the
    // message. `runnerQuitAndReopened` tells whether the failure comes after the running app was
    // already quit.
    struct Case {
        const char* what;
        std::function<void(CleanupAction::Options&)> breakRun;
        std::string reason;
        bool runnerQuitAndReopened;
    };
    const std::vector<Case> cases = {
        {"worker thread cannot start",
         [](CleanupAction::Options& o) {
             // Throws the error std::thread gives when no thread can be created. The worker is
             // needed only after the quit phase, so the running app is closed by then and has to
             // be opened again.
             o.startWorker = [](std::function<void()>) {
                 throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
             };
         },
         "Resource temporarily unavailable", true},
        {"exception in the quit phase",
         [](CleanupAction::Options& o) {
             // Without a coordinator no app can be asked to quit, so here the runner has to keep
             // running under its first process id.
             o.makeCoordinator = [](bool) -> std::unique_ptr<CleanupAppLifecycle> { throw ParvelaError("Kein Koordinator"); };
         },
         "Kein Koordinator", false},
    };
    for (const auto& c : cases) {
        TempDir folder;
        const fs::path runner = runnableApp(folder.path(), "Runner");
        const fs::path other = sealedApp(folder.path(), "Other");
        TrimWindowState state;
        scanInto(state, {runner, other});
        state.selectAll();
        const int pid = launch(runner);
        ASSERT_GT(pid, 0) << c.what;
        CleanupAction::Options o = options();
        c.breakRun(o);

        CleanupAction::cleanSelected(state, o);
        ASSERT_TRUE(waitForIdle(state)) << c.what;
        EXPECT_FALSE(state.cleaning()) << c.what;
        // The flag is shared by the whole process; left set, it would block updates and quitting
        // and also disturb the tests that follow.
        EXPECT_FALSE(OperationFlag::shared().running()) << c.what << ": updates and quitting are allowed again";

        const std::string message = "Die Bereinigung wurde vorzeitig beendet: " + c.reason;
        EXPECT_EQ(state.status().toStdString(), message) << c.what;
        QMessageBox* notice = visibleNotice();
        ASSERT_NE(notice, nullptr) << c.what;
        EXPECT_EQ(notice->text(), "Bereinigung nicht abgeschlossen") << c.what;
        // Compares the complete text: the reason, a blank line and the counts. Both bundles count
        // as skipped because neither was changed.
        EXPECT_EQ(notice->informativeText().toStdString(),
                  message + "\n\n0 erfolgreich · 2 übersprungen · 0 mit Problemen") << c.what;
        EXPECT_TRUE(dismissNotice());

        const auto& results = state.cleanupReport()->results;
        ASSERT_EQ(results.size(), 2u) << c.what;
        // Only an app that was quit gets the addition about reopening; in the second case the note
        // is the plain message.
        EXPECT_EQ(results[0].note, c.runnerQuitAndReopened ? message + " · Automatisch wieder geöffnet." : message) << c.what;
        EXPECT_EQ(results[1].note, message) << c.what;
        for (const auto& result : results)
            EXPECT_EQ(result.outcome, TrimResult::Outcome::skipped) << c.what;
        for (const auto& bundle : {runner, other})
            EXPECT_TRUE(fs::exists(bundle / "Contents/Resources/fr.lproj")) << c.what << ": " << bundle;

        if (c.runnerQuitAndReopened) {
            EXPECT_TRUE(gone(pid)) << c.what;
            ASSERT_TRUE(waitUntil([&] { return runningInstances(runner).size() == 1; }, 60s)) << c.what << ": reopened";
        } else {
            EXPECT_EQ(runningInstances(runner), std::vector<int>{pid}) << c.what << ": never asked to quit";
        }
        for (int running : runningInstances(runner))
            ::kill(running, SIGTERM);
    }
}

// Runs as "nobody" (see below): one bundle belongs to root, so its changes are queued for the
// administrator run, which is refused; the other belongs to the user and is cleaned directly.
TEST_F(CleanupActionTest, DISABLED_RefusedAdministratorRunWithAnOwnAndARootBundle)
{
    const char* rootOwned = std::getenv("PARVELA_CLEANUP_FIXTURE");
    const char* ownBundle = std::getenv("PARVELA_CLEANUP_FIXTURE_OWN");
    // Both paths are needed, as the test compares the fate of two bundles in the same run; one
    // alone would not show that the refusal stays with its bundle.
    ASSERT_TRUE(rootOwned && ownBundle);
    ASSERT_NE(::getuid(), 0u);
    TrimWindowState state;
    scanInto(state, {fs::path(rootOwned), fs::path(ownBundle)});
    ASSERT_EQ(state.scans().size(), 2u);
    for (const auto& scan : state.scans()) {
        ASSERT_TRUE(scan.issues.empty()) << scan.issues[0].message;
        state.updateSelection(scan, RowKind::languages, true);
    }
    CleanupAction::Options o = options();
    int scripts = 0;
    o.scriptRunner = [&scripts](const std::string&) {
        ++scripts;
        return ToolResult{126, "Error executing command as another user: Request dismissed\n"};
    };
    CleanupAction::cleanSelected(state, o);
    ASSERT_TRUE(waitForIdle(state));
    // One call, since only one of the two bundles has changes waiting for the administrator step.
    EXPECT_EQ(scripts, 1);
    ASSERT_EQ(state.cleanupReport()->results.size(), 2u);
    for (const TrimResult& result : state.cleanupReport()->results) {
        SCOPED_TRACE(result.path);
        // Told apart by path and not by index, so the expectations stay with the right bundle
        // whatever the order of the results.
        if (result.path == rootOwned) {
            EXPECT_EQ(result.outcome, TrimResult::Outcome::failed);
            // This bundle was not touched at all, so its backup is dropped and the note says so.
            // Where the user's own rights had already removed ja.lproj, the note ends after the
            // refusal.
            EXPECT_EQ(result.note, "Error executing command as another user: Request dismissed · Die App wurde nicht "
                                   "verändert; ihre Sicherung wurde nicht behalten.");
        } else {
            EXPECT_EQ(result.outcome, TrimResult::Outcome::success);
            EXPECT_EQ(result.note, "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.");
            EXPECT_GT(result.removedBytes.value_or(0), 0);
        }
    }
    EXPECT_EQ(state.status(), "1 erfolgreich · 0 übersprungen · 1 mit Problemen");
}

// Runs as "nobody" (see below): the root-owned bundle waits for the administrator step, which here
// only changes a sealed file the user may write; its signature check must see that change.
TEST_F(CleanupActionTest, DISABLED_AdministratorStepComesBeforeTheCheckOfItsBundle)
{
    TrimWindowState state;
    fs::path fixture;
    ASSERT_NO_FATAL_FAILURE(takeFixture(state, fixture));
    CleanupAction::Options o = options();
    // Reports success without doing the queued removals and changes a sealed file instead. The
    // pause leaves time for a check that started too early to finish with a valid signature, and
    // the note would then lack the signature failure looked for below.
    o.scriptRunner = [&](const std::string&) {
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the user reads the administrator dialog
        std::ofstream(fixture / "Contents/Resources/data.bin", std::ios::app) << "changed by the step";
        return ToolResult{0, ""};
    };
    CleanupAction::cleanSelected(state, o);
    ASSERT_TRUE(waitForIdle(state));
    ASSERT_EQ(state.cleanupReport()->results.size(), 1u);
    const TrimResult& result = state.cleanupReport()->results[0];
    EXPECT_EQ(result.outcome, TrimResult::Outcome::failed);
    // The queued removals did not happen, so the confirmation names the folder first.
    EXPECT_NE(result.note.find("Signaturprüfung fehlgeschlagen. Bitte Sicherung prüfen."), std::string::npos) << result.note;
}

// A bundle that waits for the administrator step is verified after it: bundles that were done
// before are checked while the run goes on, this one is not.
TEST_F(CleanupActionTest, ABundleThatWaitsForTheAdministratorStepIsVerifiedAfterIt)
{
    TempDir shared;
    openForOthers(shared.path());
    const fs::path app = sealedApp(shared.path(), "Locked");
    // Lets any user write this one file while the bundle stays root's, so the script run by
    // "nobody" can change it and the removals still have to be queued.
    ASSERT_EQ(::chmod((app / "Contents/Resources/data.bin").c_str(), 0666), 0);

    ::setenv("PARVELA_CLEANUP_FIXTURE", app.c_str(), 1);
    const ToolResult child = runTestAsNobody("DISABLED_AdministratorStepComesBeforeTheCheckOfItsBundle");
    ::unsetenv("PARVELA_CLEANUP_FIXTURE");
    ASSERT_TRUE(child.succeeded()) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// Only the bundle that needed the administrator step fails with its refusal; the user's own
// bundle, cleaned with the user's rights and confirmed on disk, keeps its success.
TEST_F(CleanupActionTest, ARefusedAdministratorRunFailsOnlyTheBundlesThatNeededIt)
{
    TempDir shared;
    openForOthers(shared.path());
    const fs::path rootOwned = sealedApp(shared.path(), "Locked");
    const fs::path own = sealedApp(shared.path(), "Mine");
    // The iterator below starts with the contents, so the bundle folder itself is handed over
    // separately.
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    // Uses lchown because a bundle can contain symbolic links: it changes the link itself, where
    // chown would follow it to its target.
    for (const auto& entry : fs::recursive_directory_iterator(own))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);

    ::setenv("PARVELA_CLEANUP_FIXTURE", rootOwned.c_str(), 1);
    ::setenv("PARVELA_CLEANUP_FIXTURE_OWN", own.c_str(), 1);
    const ToolResult child = runTestAsNobody("DISABLED_RefusedAdministratorRunWithAnOwnAndARootBundle");
    ::unsetenv("PARVELA_CLEANUP_FIXTURE");
    ::unsetenv("PARVELA_CLEANUP_FIXTURE_OWN");
    ASSERT_TRUE(child.succeeded()) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;

    // Looks at the disk after the child has ended: the refused step for one bundle did not undo or
    // prevent the removal in the other.
    EXPECT_FALSE(fs::exists(own / "Contents/Resources/fr.lproj"));
    EXPECT_TRUE(fs::exists(rootOwned / "Contents/Resources/fr.lproj")) << "queued, and the run was refused";
}

} // namespace

// How long the GUI thread goes without an event-loop turn while a scan of a generated 100-app
// folder and a cleanup of its apps run. A 1 ms timer records the gaps between its ticks; the
// longest gap is what a user would feel as a stall.
#include "platform/ToolRunner.h"
#include "platform/SystemTools.h"
#include "support/SampleApps.h"
#include "window/CleanupAction.h"
#include "window/CleanupCompletionPresenter.h"
#include "window/ScanAction.h"
#include "window/TrimWindowState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The timer can tick only when the GUI thread returns to its event loop, so anything that blocks
// the thread shows up as a late tick. Ticks at 1, 2 and 45 ms give a longest gap of 43 ms. The
// timer's callback holds a pointer to this object, which therefore has to stay where it was built.
struct GapMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    GapMeter()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        // Everything is reset so that one meter can serve the scan and then the cleanup. With last
        // at 0, the time from start() to the first tick counts as a gap too.
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    double stopMilliseconds()
    {
        timer.stop();
        // The gaps are kept in nanoseconds; dividing by 1e6 turns them into milliseconds.
        return static_cast<double>(longest) / 1e6;
    }
};

// Takes the place of app.exec(): it turns the event loop, and with it the meter's timer, until the
// state is no longer busy. The action must have made the state busy before this is called, or the
// loop is skipped. The extra pass afterwards gives a notice that is still queued the chance to
// open.
void runUntilIdle(const TrimWindowState& state)
{
    while (state.busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Close the notice so the next step can show its own.
    QCoreApplication::processEvents();
    if (QMessageBox* notice = CleanupCompletionPresenter::shared().activeAlert())
        notice->done(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: gui-responsiveness WORK_FOLDER HELPERS_FOLDER\n");
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const fs::path helpers = argv[2];
    // The home and configuration folders are redirected into the work folder so that the run stays
    // away from the user's own settings. This has to come before QApplication is built, which also
    // reads the platform name. That name is set without overwriting, so a platform chosen by the
    // caller wins.
    fs::create_directories(work / "home");
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "home/.config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Brindlewerk");
    QCoreApplication::setApplicationName("parVELA");
    SystemTools::setOverride("lipo", helpers / "lipo");
    SystemTools::setOverride("codesign", helpers / "codesign");
    SystemTools::setOverride("parvela-apply", helpers / "parvela-apply");

    const fs::path applications = work / "Applications";
    // An existing folder is used as it is, with whatever an earlier cleanup did to it. Delete it
    // to measure freshly generated apps.
    if (!fs::exists(applications)) {
        SampleApps::Options options;
        options.apps = 100;
        options.files = 60'000;
        options.afterEachApp = SampleApps::sealWherePossible;
        SampleApps::generate(applications, options);
    }

    TrimWindowState state;
    GapMeter meter;

    // The meter starts before the action is called, so work the action does directly on the GUI
    // thread before the first loop turn is counted as well.
    meter.start();
    QElapsedTimer wall;
    wall.start();
    ScanAction::scanApplications(state, {{applications}, {}, {}});
    runUntilIdle(state);
    const double scanGap = meter.stopMilliseconds();
    const double scanSeconds = static_cast<double>(wall.elapsed()) / 1000.0;

    // Selecting needs the scan results, so this must follow the wait for the scan.
    state.selectAll();
    CleanupAction::Options options;
    // The script goes straight to the shell under the current user, so no password prompt can hold
    // up the run.
    options.scriptRunner = [](const std::string& script) { return ToolRunner::runUndecoded("/bin/sh", {"-c", script}); };
    // Restart events are swallowed here, so the benchmark cannot restart the machine it runs on.
    options.restartSend = [](const SystemRestart::Event&) {};
    state.setBackup(false);
    meter.start();
    wall.restart();
    CleanupAction::cleanSelected(state, options);
    runUntilIdle(state);
    const double cleanGap = meter.stopMilliseconds();
    const double cleanSeconds = static_cast<double>(wall.elapsed()) / 1000.0;

    std::printf("scan of %zu apps: %.2f s, longest GUI-thread gap %.1f ms (goal < 50 ms)\n", state.scans().size(),
                scanSeconds, scanGap);
    // Missing the goal does not change the exit status; the figures are only printed. Without a
    // cleanup report the count is 0.
    std::printf("cleanup of %d apps: %.2f s, longest GUI-thread gap %.1f ms (goal < 50 ms)\n",
                state.cleanupReport() ? static_cast<int>(state.cleanupReport()->results.size()) : 0, cleanSeconds,
                cleanGap);
    return 0;
}

#pragma once
#include "clean/PrivilegedScript.h"
#include "lifecycle/CleanupRun.h"
#include "lifecycle/SystemRestart.h"
#include "platform/WorkerThread.h"

#include <QString>

#include <functional>
#include <memory>

class CleanupAppLifecycle;
class TrimWindowState;

// Turns the window's selection into one cleanup run: quit the selected running applications,
// clean the bundles one after another on a background thread, run the privileged script and its
// checks once, verify every signature, measure, reopen what was quit, report and announce.
namespace CleanupAction {

struct Options {
    // The coordinator for one run, in the run's language; empty: every default of this machine.
    std::function<std::unique_ptr<CleanupAppLifecycle>(bool english)> makeCoordinator;
    // How the collected privileged commands run; empty: the administrator dialog of this system.
    BundleCleaner::ScriptRunner scriptRunner;
    // How the notice's restart button asks for a restart; empty: the desktop's session manager.
    SystemRestart::Send restartSend;
    // Whether the notice offers the restart at all; empty: when `restartSend` is given, else when
    // the desktop's session manager can show its restart prompt (SystemRestart::canPrompt).
    std::function<bool()> restartAvailable;
    // How the run's worker thread starts; empty: a new thread.
    WorkerThread::Start startWorker;
};

// Starts a run for the selected records and returns at once with the control that can cancel it;
// GUI thread only. Does nothing and returns null when no current record is selected. The window and
// the update controller stay busy until the report, the rescanned records and the final status are
// in the window state; a run that could not go on ends the same way, its status line and notice
// saying why.
std::shared_ptr<CleanupRun::Control> cleanSelected(TrimWindowState& state, Options options = {});

// The texts of the confirmation sheet, in the language given.
namespace Confirmation {
QString title(bool english);
QString summary(int languageCleanups, int architectureCleanups, bool english);
QString estimate(const QString& bytesText, bool english);
// `quitsThroughWindows`: applications are asked through their windows (an X11 desktop); otherwise
// the paragraph says that they get a termination request.
QString openApps(bool english, bool quitsThroughWindows = true);
QString backupLine(bool backup, bool english);
QString cancelButton(bool english);
QString confirmButton(bool backup, bool english);
} // namespace Confirmation

} // namespace CleanupAction

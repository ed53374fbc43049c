#pragma once
#include "clean/PrivilegedScript.h"
#include "lifecycle/SystemRestart.h"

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
};

// Starts a run for the selected records and returns at once; GUI thread only. Does nothing when no
// current record is selected. The window and the update controller stay busy until the report,
// the rescanned records and the final status are in the window state.
void cleanSelected(TrimWindowState& state, Options options = {});

// The texts of the confirmation sheet, in the language given.
namespace Confirmation {
QString title(bool english);
QString summary(int languageCleanups, int architectureCleanups, bool english);
QString estimate(const QString& bytesText, bool english);
QString openApps(bool english);
QString backupLine(bool backup, bool english);
QString cancelButton(bool english);
QString confirmButton(bool backup, bool english);
} // namespace Confirmation

} // namespace CleanupAction

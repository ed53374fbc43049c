#pragma once
#include "clean/PrivilegedScript.h"
#include "clean/TrimResult.h"
#include "scan/AppScan.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CleanupAppLifecycle;

// One cleanup run, the same for the window and the command line: quit the selected running
// applications, clean the bundles one after another on a worker thread, run the privileged script
// and its checks once, verify every signature, measure, rescan, reopen what was quit. Its texts keep
// the language the run started with.
namespace CleanupRun {

// One selected application and what to remove from it.
struct Job {
    AppScan scan;
    bool languages = false;
    bool architecture = false;
    std::string path() const { return scan.url.string(); }
};

struct Options {
    bool english = false;
    bool backup = true;
    // Where backups go; absent: the default folder in the home folder.
    std::optional<std::filesystem::path> backupRoot;
    // The coordinator for the run, in its language; empty: every default of this machine.
    std::function<std::unique_ptr<CleanupAppLifecycle>(bool english)> makeCoordinator;
    // How the collected privileged commands run; empty: the administrator dialog of this system.
    BundleCleaner::ScriptRunner scriptRunner;
    // Quit the jobs' running applications first and reopen them afterwards. Without, nothing is
    // quit or reopened, and an application running at its turn is skipped with the relaunch note.
    bool quitRunning = true;
};

// What a finished run hands back: one result per job in job order (reopen notes included), and the
// fresh scans of the bundles that were not skipped.
struct Outcome {
    std::vector<TrimResult> results;
    std::vector<AppScan> rescans;
    std::map<std::string, std::filesystem::path> backups; // job path → the backup folder written
    std::set<std::string> verified;                        // job paths whose signature verified
    bool approvalRefused = false; // the administrator step failed because approval was not given
};

struct Callbacks {
    // A progress text for the status line; GUI thread.
    std::function<void(const std::string& status)> status;
    // The end of the run; GUI thread, exactly once.
    std::function<void(Outcome outcome)> finished;
};

// Starts the run and returns at once; GUI thread only, with a running Qt event loop. `jobs` must not
// be empty. The callbacks are released after `finished` was called.
void start(std::vector<Job> jobs, Options options, Callbacks callbacks);

} // namespace CleanupRun

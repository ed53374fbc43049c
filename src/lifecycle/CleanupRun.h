#pragma once
#include "clean/PrivilegedScript.h"
#include "clean/TrimResult.h"
#include "platform/WorkerThread.h"
#include "scan/AppScan.h"

#include <atomic>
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
    // How the worker thread starts; empty: a new thread.
    WorkerThread::Start startWorker;
    // Quit the jobs' running applications first and reopen them afterwards. Without, nothing is
    // quit or reopened, and an application running at its turn is skipped with the relaunch note.
    bool quitRunning = true;
    // The folder where the run keeps its journal while it runs; absent: CleanupJournal::defaultFolder().
    std::optional<std::filesystem::path> journal;
    // Where the run remembers what it removed from each app (RemovalMemory); absent: defaultMemory().
    std::optional<std::filesystem::path> memory;
};

// RemovalMemory's file in the program's data folder; absent when there is no data folder.
std::optional<std::filesystem::path> defaultMemory();

// What a finished run hands back: one result per job in job order (reopen notes included), the
// fresh scans of the bundles that were not skipped, and, when the run could not go on (its worker
// did not start, or something unexpected was thrown), the message that says so.
struct Outcome {
    std::vector<TrimResult> results;
    std::vector<AppScan> rescans;
    std::optional<std::string> error;
    std::map<std::string, std::filesystem::path> backups; // job path → the backup folder written
    std::set<std::string> verified;                        // job paths whose signature verified
    bool approvalRefused = false; // the administrator step failed because approval was not given
    // Why what was removed could not be remembered, or that the memory was damaged and set aside.
    std::optional<std::string> memoryNotice;
};

// Stops a run that has started. GUI thread; safe to keep after the run has ended.
class Control {
public:
    // Ends the coordinator's waits, asks no further application to quit and cleans no further
    // bundle: the one being cleaned finishes (a half-cleaned bundle is worse than either), the
    // privileged step runs for what was already queued, everything is verified, and the bundles not
    // cleaned are reported skipped with the cancelled note. The applications asked to quit before
    // are reopened; one still closing is waited for at the end as long as it would have been, and
    // the report says so when it is still there. Later calls, and calls after the run ended, change
    // nothing.
    void cancel();
    bool cancelled() const { return cancelled_; }

    // The note of the bundles a cancelled run left alone.
    static std::string cancelledNote(bool english);

private:
    friend struct ControlAccess;
    std::atomic<bool> cancelled_ = false;
    // Set by the run while it can still react, on the GUI thread.
    std::function<void()> onCancel_;
};

struct Callbacks {
    // A progress text for the status line; GUI thread.
    std::function<void(const std::string& status)> status;
    // The end of the run; GUI thread, exactly once.
    std::function<void(Outcome outcome)> finished;
};

// Starts the run and returns at once; GUI thread only, with a running Qt event loop. `jobs` must not
// be empty. The callbacks are released after `finished` was called. Whatever fails on the way, the
// run ends with `finished`; the returned control can cancel it. The run holds the user's run lock
// (beside its journal) and the lock of every job's bundle from here to its end (RunLock); when another
// run holds one, nothing is done: every job is skipped and `error` holds the refusal. Before it lets
// go of the locks, it remembers what it removed from each bundle that succeeded (RemovalMemory).
std::shared_ptr<Control> start(std::vector<Job> jobs, Options options, Callbacks callbacks);

} // namespace CleanupRun

#pragma once
#include "clean/BackupCatalog.h"
#include "clean/PrivilegedScript.h"
#include "platform/WorkerThread.h"
#include "scan/AppScan.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CleanupAppLifecycle;

// Puts one backup back where its bundle came from, the way a cleanup treats a bundle: quit the
// application if it runs (never by force), exchange the bundles on a worker thread, verify the
// signature, rescan, reopen. Nothing is lost: the replaced bundle stays until the restored one verified.
namespace RestoreRun {

struct Options {
    bool english = false;
    std::function<std::unique_ptr<CleanupAppLifecycle>(bool english)> makeCoordinator; // empty: this machine's
    BundleCleaner::ScriptRunner scriptRunner; // empty: the administrator dialog of this system
    WorkerThread::Start startWorker;          // empty: a new thread
    bool quitRunning = true;                  // without: a running app refuses the restore
    std::vector<std::filesystem::path> roots; // where a backup may go back; empty: the folders the scan looks in
    // The folder of the run journals, beside which the user's run lock lies; absent:
    // CleanupJournal::defaultFolder().
    std::optional<std::filesystem::path> journal;
};

struct Outcome {
    std::filesystem::path origin;      // where the backup was put back
    bool restored = false;             // the backup's bundle is in place at origin
    bool verified = false;             // and its signature verified
    bool notSigned = false;            // it has no signature at all (nor had its backup): reopened all the same
    bool reopened = false;             // the app was running, was quit and opened again
    std::optional<AppScan> rescan;     // the fresh scan of the restored bundle
    std::optional<std::string> error;  // why it failed, in the run's language
    std::string note;                  // anything else the user must know (e.g. the replaced version kept)
    bool approvalRefused = false;
};

struct Callbacks {
    std::function<void(const std::string& status)> status;   // GUI thread
    std::function<void(Outcome outcome)> finished;           // GUI thread, exactly once
};

// Starts restoring `backup` and returns at once; GUI thread with a running Qt event loop. Holds the
// OperationFlag for its whole life; while another operation runs it finishes at once with an error.
// Holds the user's run lock and the lock of the bundle at the origin from its plan to its end
// (RunLock), and keeps a journal of what it makes beside the app and the backups, so that the next
// start tidies what a restore cut off left.
void start(BackupCatalog::Entry backup, Options options, Callbacks callbacks);

} // namespace RestoreRun

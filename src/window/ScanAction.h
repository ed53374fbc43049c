#pragma once
#include "platform/WorkerThread.h"

#include <filesystem>
#include <vector>

class TrimWindowState;

// What the window's scan button runs: searches the Applications folders and scans every bundle on
// a background thread, keeps the status line and progress current, then replaces the scan results,
// clears the selections and announces the estimated savings. The languages kept are the saved ones
// and the system's, as they are when the scan starts. Apps whose update brought back what a cleanup
// removed are marked and selected again with the same choices, and the notice says how many.
namespace ScanAction {

struct Options {
    std::vector<std::filesystem::path> roots; // empty: "/Applications", then ~/Applications
    std::filesystem::path ownURL;             // empty: the running program's own bundle
    WorkerThread::Start startWorker;          // empty: a new thread
    // What cleanups removed (RemovalMemory); empty: CleanupRun::defaultMemory().
    std::filesystem::path memory{};
};

// Starts a scan and returns at once; GUI thread only. Marks the window and the update controller
// busy until the completion has been applied. A scan that cannot start or fails on the way leaves
// the records as they were, frees the window and says why in the status line and a notice. Call
// only while the window is not busy.
void scanApplications(TrimWindowState& state, Options options = {});

} // namespace ScanAction

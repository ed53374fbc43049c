#pragma once
#include "platform/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One run that changes bundles (a cleanup or a restore) at a time: per user, through a lock file
// in the folder of the run journals, and per bundle, whatever the user, through a lock on the
// bundle's folder itself. Two runs over one bundle would each back up what the other half-changed.
// The locks are advisory (flock) and end with the process that holds them, however it ends.
class RunLock {
public:
    // "run.lock" in the folder of the run journals `journals`.
    static std::filesystem::path pathIn(const std::filesystem::path& journals);

    // Takes, without waiting, the user's lock in `journals` (absent: none; the folder is made private
    // to the user as needed) and a lock on each bundle folder of `bundles`. Throws VarnholtError
    // runBusy with the refusal, in English when `english` is set, when another run holds any of them;
    // nothing is held then. Throws the operating system's error when the lock file cannot be made. A
    // bundle folder that cannot be opened is not locked: its run fails at its own first step.
    static RunLock acquire(const std::optional<std::filesystem::path>& journals,
                           const std::vector<std::filesystem::path>& bundles, bool english);

    // As `acquire`, but a user's lock file that cannot be made (a read-only data folder) costs only
    // that lock: the bundles are locked all the same. Throws VarnholtError runBusy as `acquire` does.
    static RunLock forRun(const std::optional<std::filesystem::path>& journals,
                          const std::vector<std::filesystem::path>& bundles, bool english);

    // The refusals, for the messages of a run that is not started.
    static std::string userBusyMessage(bool english);
    static std::string bundleBusyMessage(const std::filesystem::path& bundle, bool english);

    RunLock(RunLock&&) = default;
    RunLock& operator=(RunLock&&) = default;

private:
    RunLock() = default;
    FileDescriptor user_;
    std::vector<FileDescriptor> bundles_;
};

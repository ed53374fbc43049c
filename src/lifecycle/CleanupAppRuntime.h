#pragma once
#include "lifecycle/CleanupProcess.h"

#include <QCoroTask>

#include <filesystem>
#include <vector>

// The three system operations the quit-and-reopen coordinator needs; used on the GUI thread only.
class CleanupAppRuntime {
public:
    virtual ~CleanupAppRuntime() = default;

    // A snapshot of the running applications. Never fails; vanished processes are simply absent.
    virtual std::vector<CleanupProcess> processes() = 0;

    // Asks the process to quit, only when it is still the same launch of the same application.
    // Never forces it and never fails.
    virtual void requestQuit(const CleanupProcess& process) = 0;

    // Starts the application at `bundle` without bringing it to the front, hidden when asked.
    // The task fails with the system's own error when the application cannot be started.
    virtual QCoro::Task<> open(std::filesystem::path bundle, bool hidden) = 0;
};

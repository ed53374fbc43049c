#pragma once
#include "lifecycle/CleanupAppRuntime.h"

#include <optional>

// The running applications of this machine, read from /proc. Holds no state.
class WorkspaceCleanupRuntime : public CleanupAppRuntime {
public:
    // Every process whose executable can be read: the executable is the target of /proc/PID/exe,
    // the bundle the X.app whose Contents/MacOS directly holds it, the launch time boot time plus
    // the start time in /proc/PID/stat. Hidden is always false. Zombies and vanished processes are left out.
    std::vector<CleanupProcess> processes() override;

    // Sends SIGTERM when the process is not this program and still has the recorded launch time,
    // bundle and executable (compared in canonical form). The signal goes to the process that was
    // checked, never to a later process that reuses its identifier.
    void requestQuit(const CleanupProcess& process) override;

    // Starts Contents/MacOS/<CFBundleExecutable> without a shell, in its own session, with the
    // standard streams on /dev/null and "/" as working folder. There is no hidden start here, so
    // `hidden` is not used. Throws the system's error (path and strerror) when it cannot start.
    QCoro::Task<> open(std::filesystem::path bundle, bool hidden) override;

    // The current record of one process identifier; absent when it is gone, a zombie or unreadable.
    static std::optional<CleanupProcess> process(std::int32_t pid);
};

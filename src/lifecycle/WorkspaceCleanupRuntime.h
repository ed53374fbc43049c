#pragma once
#include "lifecycle/CleanupAppRuntime.h"

#include <optional>

// The running applications of this machine, read from /proc. Holds no state.
class WorkspaceCleanupRuntime : public CleanupAppRuntime {
public:
    // Every process whose executable can be read: the executable is the target of /proc/PID/exe,
    // or, for an interpreter, the script it runs when that lies directly in an X.app's
    // Contents/MacOS (the first non-option argument, absolute); the bundle the X.app whose
    // Contents/MacOS directly holds the executable; the launch time boot time plus the start time
    // in /proc/PID/stat. Hidden is always false. Zombies and vanished processes are left out.
    std::vector<CleanupProcess> processes() override;

    // When the process is not this program and still has the recorded launch time, bundle and
    // executable (compared in canonical form): asks each of its top-level windows to close as the
    // window manager's close button does (DesktopWindows); only a process without any window gets
    // SIGTERM, sent to the process that was checked, never to a later one that reuses its identifier.
    void requestQuit(const CleanupProcess& process) override;

    // Starts Contents/MacOS/<CFBundleExecutable> without a shell, in its own session, with the
    // standard streams on /dev/null and "/" as working folder. There is no hidden start here, so
    // `hidden` is not used. Throws the system's error (path and strerror) when it cannot start.
    QCoro::Task<> open(std::filesystem::path bundle, bool hidden) override;

    // The current record of one process identifier; absent when it is gone, a zombie or unreadable.
    static std::optional<CleanupProcess> process(std::int32_t pid);
};

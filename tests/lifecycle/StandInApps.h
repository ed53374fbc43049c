#pragma once
// The lifecycle stand-in (tests/lifecycle-fixtures) as a real application that runs here. For the
// test executables that link the lifecycle library and are given LIFECYCLE_FIXTURE by their
// CMakeLists (header-only, so the fixture library itself stays free of Qt).
#include "lifecycle/WorkspaceCleanupRuntime.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/EventLoopWait.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace StandInApps {

// A sealed application whose main executable is the stand-in (signed detached), with a Universal
// framework and removable (fr) and kept (de) languages. `mode` is how it answers a quit request
// ("quits" or "stubborn"); `extraBytes` adds a payload of that size.
inline std::filesystem::path runnableApp(const std::filesystem::path& folder, const std::string& name,
                                         const std::string& mode = "quits", std::size_t extraBytes = 0)
{
    BundleBuilder bundle = BundleBuilder::app(folder / (name + ".app"), name, readFile(LIFECYCLE_FIXTURE));
    bundle.executableBit("Contents/MacOS/" + name)
        .file("Contents/Resources/fixture-mode", mode)
        .lproj("Contents/Resources", "fr", {6000})
        .lproj("Contents/Resources", "de", {1000});
    bundle.framework("Engine", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
    if (extraBytes > 0)
        bundle.file("Contents/Resources/payload.bin", extraBytes);
    CodeSeal::sealDeep(bundle.path());
    return bundle.path();
}

// The pids of the running processes whose executable lies in the bundle's Contents/MacOS.
inline std::vector<int> runningInstances(const std::filesystem::path& bundle)
{
    std::vector<int> pids;
    for (const auto& process : WorkspaceCleanupRuntime().processes())
        if (process.isMain(bundle))
            pids.push_back(process.pid);
    return pids;
}

// Starts the bundle's program as the user would and waits until it is ready; the marker it writes
// then is removed so the bundle's seal stays intact. The pid, or -1 when it did not get ready; its
// exit status is collected in the background.
inline int launch(const std::filesystem::path& bundle)
{
    const std::string program = (bundle / "Contents/MacOS" / bundle.stem()).string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    const std::filesystem::path ready = bundle / "Contents/Resources" / ("ready-" + std::to_string(pid));
    if (!waitUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(60)))
        return -1;
    std::filesystem::remove(ready);
    return pid;
}

} // namespace StandInApps

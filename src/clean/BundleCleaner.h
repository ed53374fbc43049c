#pragma once
#include "clean/BundleBackup.h"
#include "clean/PrivilegedScript.h"
#include "platform/ToolResult.h"
#include "scan/AppScan.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Changes application bundles: one `clean` per selected bundle (admission, fresh scan, backup,
// thinning, language removal), then one `finish` per run that runs the collected privileged
// commands once and confirms every change on disk, then `verifySignature` per bundle.
namespace BundleCleaner {

// A binary from which an architecture's removal was attempted, directly or by command.
struct ArchitectureCheck {
    std::filesystem::path binary;
    std::string architecture;
    bool operator==(const ArchitectureCheck&) const = default;
};

// Throws when the application was started again; supplied by the cleanup action.
using EnsureStopped = std::function<void()>;

// Cleans the bundle of `scan` (only its url is used; everything else comes from a fresh scan).
// Changes that fail with the user's rights become commands in `privilegedCommands`; every
// attempted change is recorded in the two check lists. Throws at the first failing step: the path
// policy's ParvelaError, VarnholtError 1 (protected location), 6 (fresh scan found problems),
// 7 (architecture may not be removed), BundleBackup::make's errors (no home folder, too little space,
// the file system's error), the file system's error (attributes), or whatever `ensureStopped`
// throws. What was done or collected before a failure stays; a backup that failed left nothing.
// With `backup`, the backup (BundleBackup) is made before the first change and described in
// `backupMade` when given.
void clean(const AppScan& scan, const std::optional<std::string>& removeArch, bool removeLocales, bool backup,
           const std::optional<std::filesystem::path>& backupRoot, bool english,
           std::vector<std::string>& privilegedCommands, std::vector<ArchitectureCheck>& architectureChecks,
           std::vector<std::filesystem::path>& localeChecks, const EnsureStopped& ensureStopped = [] {},
           BundleBackup::Made* backupMade = nullptr);

// Runs the privileged commands (if any) once behind the relaunch guard of `guardedBundles`, then
// confirms that every checked folder is gone (else VarnholtError 3) and every checked architecture
// removed (else VarnholtError 5). A failed script ends it with runAsAdministrator's error.
void finish(const std::vector<std::string>& privilegedCommands, const std::vector<ArchitectureCheck>& architectureChecks,
            const std::vector<std::filesystem::path>& localeChecks, bool english,
            const std::vector<std::filesystem::path>& guardedBundles = {},
            const ScriptRunner& runner = administratorRunner());

// The signature checker's run on the bundle (deep, strict): its status, its output, and whether it
// ran past the tool runner's time limit.
ToolResult checkSignature(const std::filesystem::path& bundle);

// True exactly when the signature checker accepts the bundle (deep, strict); false when it
// cannot be started or runs past its time limit.
bool verifySignature(const std::filesystem::path& bundle);

} // namespace BundleCleaner

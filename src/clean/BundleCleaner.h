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

// Told of the backup's folder once its name is claimed, and of the backup once it is whole and on
// the device, before the bundle's first change: a run's journal names both. Whatever either throws
// stops the bundle before any change.
struct BackupWatch {
    BundleBackup::Claimed claimed;
    std::function<void(const BundleBackup::Made&)> made;
};

// Cleans the bundle of `scan` (only its url is used; everything else comes from a fresh scan).
// What the fresh scan keeps for the seal (a folder not judged safe, a binary sealed as a
// resource) is left untouched. Every change is planned right after the fresh scan and made through
// the change library, which acts only on the planned items; a change this process's rights could
// not make becomes a command in `privilegedCommands` (never when it runs as root); every change made
// or queued is recorded in the two check lists. Throws at the first failing step: the path
// policy's ParvelaError, VarnholtError protectedLocation (1), freshScanFoundProblems (6),
// architectureNotRemovable (7), binaryNotThinnable (8; before any change), administratorStepUnusable
// (9; a change needs the root-side helper, which cannot be used), BundleBackup::make's errors
// (backupNotPossible, the file system's error), the file system's error (planning), the change
// failure itself (changeStopped, or changeNeedsRights when this process is root) when the change
// library refused it for another reason than rights (an item no longer as planned, another file
// system), or whatever `ensureStopped` throws. What was done or collected before a failure stays; a backup that failed
// left nothing. Thinned binaries never carry set-id bits. With `backup`, the backup is made before
// the first change, told to `watch` and described in the returned value.
std::optional<BundleBackup::Made> clean(const AppScan& scan, const std::optional<std::string>& removeArch,
                                        bool removeLocales, bool backup,
                                        const std::optional<std::filesystem::path>& backupRoot, bool english,
                                        std::vector<std::string>& privilegedCommands,
                                        std::vector<ArchitectureCheck>& architectureChecks,
                                        std::vector<std::filesystem::path>& localeChecks,
                                        const EnsureStopped& ensureStopped = [] {}, const BackupWatch& watch = {});

// What `clean` would change, for a plan shown before any change: `fresh` is a scan of the canonical
// bundle `app`. The binaries it thins for `architecture`, by path; the localisation folders it
// removes, in removal order. Neither holds what the seal keeps.
std::vector<std::filesystem::path> binariesToThin(const AppScan& fresh, const std::filesystem::path& app,
                                                  const std::string& architecture);
std::vector<std::filesystem::path> localeFoldersToRemove(const AppScan& fresh, const std::filesystem::path& app);

// Runs the privileged commands (if any) once, as one group, behind the relaunch guard of
// `guardedBundles`, after the step that installs and checks the root-side helper; throws
// GroupFailure (a VarnholtError).
void runPrivileged(const std::vector<std::string>& privilegedCommands, bool english,
                   const std::vector<std::filesystem::path>& guardedBundles, const ScriptRunner& runner);

// Confirms that every checked folder is gone (else VarnholtError folderStillPresent, 3) and every
// checked architecture removed (else architectureNotConfirmed, 5); only the first failed check is
// reported.
void confirm(const std::vector<ArchitectureCheck>& architectureChecks,
             const std::vector<std::filesystem::path>& localeChecks, bool english);

// runPrivileged, then confirm; a failed script ends it before any check.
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

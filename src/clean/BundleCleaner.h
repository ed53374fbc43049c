#pragma once
#include "clean/BundleBackup.h"
#include "clean/PrivilegedScript.h"
#include "platform/ToolResult.h"
#include "scan/AppScan.h"

#include <exception>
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

// What `clean` is asked to do with one bundle, and whom it tells along the way.
struct Options {
    std::optional<std::string> removeArch{}; // the architecture to remove; absent: none
    bool removeLocales = false;             // remove the removable localisation folders
    bool backup = false;                    // copy the bundle before its first change
    std::optional<std::filesystem::path> backupRoot{}; // the backups' folder; absent: the default
    bool english = false;
    EnsureStopped ensureStopped = [] {};
    BackupWatch watch{};
};

// What one `clean` did to its bundle: what was done or collected before a failure stays, and
// `failure` holds the exception of the step that stopped it.
struct Cleaned {
    std::optional<BundleBackup::Made> backup{}; // absent without a backup
    // One command per change this process's rights could not make, in the order they were met.
    std::vector<std::string> privilegedCommands{};
    // Every change made or queued, for `confirm`.
    std::vector<ArchitectureCheck> architectureChecks{};
    std::vector<std::filesystem::path> localeChecks{};
    // How many of those changes were made here, with this process's rights (the others are queued).
    std::size_t madeDirectly = 0;
    std::exception_ptr failure{}; // empty: every step succeeded
};

// Cleans the bundle of `scan` (only its url is used; everything else comes from a fresh scan).
// What the fresh scan keeps for the seal (a folder not judged safe, a binary sealed as a
// resource) is left untouched. Every change is planned right after the fresh scan and made through
// the change library, which acts only on the planned items; a change this process's rights could
// not make becomes a privileged command (never when it runs as root); every change made or queued
// is recorded in the two check lists. Never throws: the first failing step ends the bundle and
// is kept as `failure`: the path policy's ParvelaError, VarnholtError protectedLocation (1),
// freshScanFoundProblems (6), architectureNotRemovable (7), binaryNotThinnable (8; before any
// change), administratorStepUnusable (9; a change needs the root-side helper, which cannot be
// used), BundleBackup::make's errors (backupNotPossible, the file system's error), the file
// system's error (planning), the change failure itself (changeStopped, or changeNeedsRights when
// this process is root) when the change library refused it for another reason than rights (an
// item no longer as planned, another file system), or whatever `ensureStopped` or `watch` throws.
// A backup that failed left nothing. Thinned binaries never carry set-id bits. With `backup`, the
// backup is made before the first change and told to `watch`.
Cleaned clean(const AppScan& scan, const Options& options);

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

// Confirms that every folder in `localeChecks` is gone (else VarnholtError folderStillPresent, 3)
// and every architecture in `architectureChecks` removed (else architectureNotConfirmed, 5); only
// the first failed check is reported, folders before architectures.
void confirm(const Cleaned& cleaned, bool english);

// runPrivileged with the commands of every bundle in turn, then confirm their checks together; a
// failed script ends it before any check.
void finish(const std::vector<Cleaned>& cleaned, bool english,
            const std::vector<std::filesystem::path>& guardedBundles = {},
            const ScriptRunner& runner = administratorRunner());

// The signature checker's run on the bundle (deep, strict): its status, its output, and whether it
// ran past the tool runner's time limit.
ToolResult checkSignature(const std::filesystem::path& bundle);

// True when the check of `bundle` found no signature at all: the checker found none in its code and
// the bundle has no signature folder. A signature that is broken or missing from part of a signed
// bundle, or a check that ran past its limit, is not this.
bool notSigned(const ToolResult& check, const std::filesystem::path& bundle);

// True exactly when the signature checker accepts the bundle (deep, strict); false when it
// cannot be started or runs past its time limit.
bool verifySignature(const std::filesystem::path& bundle);

// For a bundle offered for a cleanup (languages or architecture on this machine): runs the signature
// check and sets `scan.signatureInvalid` when the checker refuses it (and `scan.notSigned` too when
// the bundle has no signature at all), so a plan can say so before anything changes. A check that
// cannot start or runs past its limit says nothing. Other bundles are not checked.
void noteSignatureBefore(AppScan& scan);

} // namespace BundleCleaner

#pragma once
#include "change/Identity.h"
#include "clean/BackupCatalog.h"
#include "clean/BundleBackup.h"
#include "clean/PrivilegedScript.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Puts a backup's bundle back where the bundle came from. Before anything changes, the backup is
// checked (complete as its manifest says, a runnable main program, a signature that is not
// invalid) and the bundle at the place is kept as a backup of its own. The copy is then built anew
// beside the place by whoever owns it there — the user, or root through one administrator step —
// and exchanged with the bundle there in one step, only if it is exactly what was checked (see
// restoreBundle). Every version stays listed under a true label at every moment. No Qt.
namespace BackupRestore {

// What a restore will do, checked before any change.
struct Plan {
    std::filesystem::path copy;   // the backup's bundle copy
    std::filesystem::path folder; // the backup folder holding it
    std::filesystem::path origin; // where it goes back: the recorded place, which resolves to itself
    std::string name;             // the application's name, for messages and the manifest
    bool replaces = false;        // a bundle is at the origin now and will be replaced
    std::optional<std::uint64_t> contentBytes; // what the manifest says the copy holds
};

// Checks `backup` and its place. Throws VarnholtError restoreRefused in the chosen language for a
// backup without a recorded origin, a folder that is no backup of a bundle, a place that is not
// inside one of `roots` (the folders the scan looks in) or resolves elsewhere than recorded, a
// protected place or this program, and for something at the place that is not a bundle, is another
// app (another bundle identifier) or whose folder is missing.
Plan plan(const BackupCatalog::Entry& backup, bool english, const std::vector<std::filesystem::path>& roots);
Plan plan(const BackupCatalog::Entry& backup, bool english);

// Told of what a restore makes before it makes it, so that a restore cut off leaves nothing the
// next start cannot find and tidy: the new backup's folder once its name is claimed and once it is
// whole, the hidden folder the copy is built in (before it exists), and the hidden name a spent
// backup is given before it is removed (with the identity it keeps).
struct Watch {
    BundleBackup::Claimed claimed;
    std::function<void(const std::filesystem::path& folder)> kept;
    std::function<void(const std::filesystem::path& folder)> building;
    std::function<void(const std::filesystem::path& hidden, const Identity& identity)> removing;
};

// Where things are after `put`.
struct Placed {
    std::optional<std::filesystem::path> kept; // the new backup of the bundle that was replaced
    bool privileged = false;                  // built and exchanged by the administrator step
    std::string note;                         // what was left beside the place, when anything was
};

// Checks the backup, keeps the bundle at the place as a new backup in the same backup folder, and
// puts the checked copy in place: with the user's rights where they suffice, otherwise through
// `runner` with the relaunch guard of the origin. Throws VarnholtError — restoreRefused (the backup
// fails its check), a change failure (changeStopped, changeNeedsRights as root), BundleBackup::make's
// backupNotPossible, administratorStepUnusable, or the administrator step's code — or the file
// system's error; nothing has changed at the place then, and the backups are as they were.
Placed put(const Plan& plan, bool english, const BundleCleaner::ScriptRunner& runner, const Watch& watch = {});

// After the restored bundle's signature check: verified, the spent backup is removed (it holds
// what is in place now); not verified, it stays. Returns what the user must know, in the chosen
// language: where the replaced version is kept, and what stayed; empty when there is nothing.
// Never throws.
std::string settle(const Plan& plan, const Placed& placed, bool verified, bool english, const Watch& watch = {});

// The dry run's description: what the restore would replace, and that it is kept.
std::string describe(const Plan& plan, bool english);

} // namespace BackupRestore

#pragma once
#include "clean/BackupCatalog.h"
#include "clean/PrivilegedScript.h"

#include <filesystem>
#include <optional>
#include <string>

// Puts a backup's bundle copy back where the bundle came from. The two folders are exchanged in one
// step (renameat2 RENAME_EXCHANGE), so the origin always holds a whole bundle; a copy on another
// file system is first copied beside the origin. The user's own rights are used where they suffice,
// otherwise one administrator script calls the root-side helper. The replaced bundle is kept until
// the restored one verified (settle). No Qt.
namespace BackupRestore {

// What a restore will do, checked before any change.
struct Plan {
    std::filesystem::path copy;   // the backup's bundle copy
    std::filesystem::path folder; // the backup folder holding it
    std::filesystem::path origin; // where it goes back (canonical)
    std::string name;             // the application's name, for messages and the manifest
    bool replaces = false;        // a bundle is at the origin now and will be replaced
};

// Checks `backup` and its origin. Throws ParvelaError in the chosen language for a backup without a
// recorded origin, a folder that is no backup of a bundle, an origin in a protected place or inside
// this program, and for something at the origin that is not a bundle (or whose folder is missing).
Plan plan(const BackupCatalog::Entry& backup, bool english);

// Where things are after `put`.
struct Placed {
    std::filesystem::path replaced;              // the bundle that was at the origin now; empty when none was
    std::optional<std::filesystem::path> staging; // a hidden folder beside the origin this restore made
    bool privileged = false;                     // done by the administrator step
};

// Puts the copy in place: with the user's rights, else (denied) through `runner` with the relaunch
// guard of the origin. Throws ParvelaError/VarnholtError (the administrator step's code) or the file
// system's error; nothing has changed at the origin then, and the backup is as it was.
Placed put(const Plan& plan, bool english, const BundleCleaner::ScriptRunner& runner);

// After the restored bundle's signature check: verified, the replaced bundle and the spent backup
// folder are removed; not verified, the restored bundle stays (it is the backup's exact bytes) and
// the replaced one stays in the backup folder, its manifest rewritten to describe it. Returns what
// the user must know, in the chosen language; empty when there is nothing. Never throws.
std::string settle(const Plan& plan, const Placed& placed, bool verified, bool english);

// The dry run's description: what the restore would replace.
std::string describe(const Plan& plan, bool english);

} // namespace BackupRestore

#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The backups in a backup folder (see BundleBackup for their layout and manifest), for listing,
// restoring and deleting them.
//
// Two kinds are recognised: a folder holding the manifest "Backup.plist" and the copy it names, and
// an older backup made before manifests existed — a folder named "<Name.app>-<stamp>[-n]" (stamp as
// 2025-03-14T09-26-53Z) that is the bundle copy itself. An older backup does not record its origin.
namespace BackupCatalog {

struct Entry {
    std::filesystem::path folder; // the backup folder itself (inside the root)
    std::filesystem::path copy;   // the bundle copy: folder/<Name.app>; for an older backup the folder itself
    std::filesystem::path origin; // where the bundle was; empty when not recorded (older backups)
    std::string name;             // the display name from the manifest, else the copy's name without ".app"
    std::chrono::system_clock::time_point created; // the manifest's "created", else the folder name's stamp
    std::uint64_t bytes = 0;      // the copy's file sizes, measured as a cleanup measures an app (TrimStorage),
                                  // so a backup and the report of its run give the same number
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> version;
    bool manifest = false;        // read from the manifest (false: an older backup, known by its name)
    bool cloned = false;          // the manifest says every file of the copy is a clone
    std::optional<std::uint64_t> contentBytes; // the manifest's "bytes": the copy's files' logical sizes
    std::filesystem::path place;  // the origin with every link resolved when it was read: where a
                                  // restore would go, as the user is shown it; empty without origin
};

// The backups in `root`, newest first (equal times by folder name, descending). A missing root gives
// none; entries that are neither kind of backup, hidden ones (a backup being deleted), links and
// unreadable folders are left out.
std::vector<Entry> list(const std::filesystem::path& root);

// The backup in `folder`. Throws VarnholtError notABackup, worded in German or English by
// `english`, when the folder is a link, is no folder, or is neither kind of backup.
Entry read(const std::filesystem::path& folder, bool english);

// The entries created more than `days` whole days before `now`, in their given order.
std::vector<Entry> olderThan(const std::vector<Entry>& entries, std::chrono::system_clock::time_point now, int days);

// The sum of the entries' sizes.
std::uint64_t totalBytes(const std::vector<Entry>& entries);

// Removes the backup folder without following links out of it: first renamed to a hidden name, so
// a removal cut off midway never leaves a half backup listed; `hiding`, when set, is told that name
// before the rename. Throws VarnholtError backupNotRemoved, worded by `english`, when the folder or
// part of it stayed.
void remove(const Entry& entry, bool english, const std::function<void(const std::filesystem::path& hidden)>& hiding = {});

// Removes what removals cut off midway left in `root` (hidden folders named as `remove` names
// them). Never throws.
void tidy(const std::filesystem::path& root);

} // namespace BackupCatalog

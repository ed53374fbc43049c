#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The backups a cleanup left in a backup folder, as the user sees them. No Qt.
namespace BackupCatalog {

struct Entry {
    std::filesystem::path folder;   // the backup folder itself (inside the root)
    std::filesystem::path copy;     // the bundle copy (folder/<Name.app>; for an old backup the folder itself)
    std::filesystem::path origin;   // where the bundle was; empty when not recorded (old backups)
    std::string name;               // display name (manifest), else the copy's name without ".app"
    std::chrono::system_clock::time_point created; // manifest "created", else the folder name's stamp
    std::uint64_t bytes = 0;        // size on disk: allocated blocks of every file once (clones count as theirs)
    std::optional<std::string> bundleIdentifier, version;
    bool manifest = false;          // read from Backup.plist (false: an older backup, known by its name)
};

// The backups in `root`, newest first; a missing root gives none; folders that are neither kind are left out.
std::vector<Entry> list(const std::filesystem::path& root);
// One backup folder; throws ParvelaError with a clear message (both languages via `english`) when it is none.
Entry read(const std::filesystem::path& folder, bool english);
// The entries created more than `days` days before `now`.
std::vector<Entry> olderThan(const std::vector<Entry>& entries, std::chrono::system_clock::time_point now, int days);
// Removes the backup folder without following links out of it; throws the file system's error.
void remove(const Entry& entry);

} // namespace BackupCatalog

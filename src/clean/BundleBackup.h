#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The backup a cleanup makes of a bundle before it changes anything.
//
// Layout: <root>/<Name.app>-<stamp>/ holds the copy <Name.app> and the manifest "Backup.plist".
// <stamp> is the UTC time as 2025-03-14T09-26-53Z; when that folder exists, "-2", "-3", … follow
// it. The copy is a clone where the file system can make one (FileCopy), so it costs no space
// until one side changes. The manifest is written last: a folder without it is not a backup.
//
// Manifest "Backup.plist": an XML property list holding one dictionary with
//   "format"           integer  1
//   "origin"           string   the bundle's canonical path when it was backed up (invalid UTF-8
//                               replaced by U+FFFD; then "originBytes" holds the exact path as data)
//   "created"          string   ISO 8601 UTC, e.g. 2025-03-14T09:26:53Z
//   "bytes"            integer  the sum of the logical sizes of the bundle's regular files
//   "name"             string   the application's display name
//   "bundle"           string   the copy's folder name inside the backup folder (e.g. Mail.app)
//   "bundleIdentifier" string   CFBundleIdentifier, left out when the bundle has none
//   "version"          string   CFBundleShortVersionString, left out when the bundle has none
//   "build"            string   CFBundleVersion, left out when the bundle has none
//   "cloned"           boolean  every file of the copy is a clone
namespace BundleBackup {

inline constexpr const char* manifestName = "Backup.plist";

// Free space a copy that cannot be cloned leaves untouched, beyond the copy itself, so that a
// backup never fills the disk to the last block.
inline constexpr std::uint64_t spaceMargin = 64u << 20;

struct Made {
    std::filesystem::path folder; // the backup folder, <root>/<Name.app>-<stamp>[-n]
    std::filesystem::path copy;   // the bundle's copy inside it
    std::uint64_t bytes = 0;
    bool cloned = false;
};

// Writes the manifest of `folder`, describing `bundle` (the copy inside it) that came from `origin`,
// or replaces the one there in a single step. Throws the file system's error.
void writeManifest(const std::filesystem::path& folder, const std::filesystem::path& origin,
                   const std::filesystem::path& bundle, const std::string& name,
                   std::chrono::system_clock::time_point created, std::uint64_t bytes, bool cloned);

// "Parvela Backups" in the home folder; absent when HOME is unset, empty or not absolute.
std::optional<std::filesystem::path> defaultRoot();

// Told of a backup folder once its name is claimed, before its first file is written: a run that is
// cut off while copying leaves a folder without a manifest, and whoever is told can remove it later.
// Whatever it throws stops the backup.
using Claimed = std::function<void(const std::filesystem::path& folder)>;

// Backs up the bundle `app` (a canonical path) into `root` (default: defaultRoot()), creating
// `root` as needed. `name` is the application's display name for the manifest; `english` chooses
// the language of the messages. On return the copy, its manifest and the folder's name are on the
// device, so a power cut after it cannot take the backup of a bundle changed after it. Throws
// VarnholtError backupNotPossible when there is no home folder, too little free space for a copy
// that cannot be cloned (saying how much is needed) or an item that cannot be copied, whatever
// `claimed` throws, or the file system's own error. Whatever it throws, nothing of the backup is
// left behind and nothing of the bundle has been changed.
Made make(const std::filesystem::path& app, const std::string& name, const std::optional<std::filesystem::path>& root,
          bool english, std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
          const Claimed& claimed = {});

} // namespace BundleBackup

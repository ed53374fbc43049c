#pragma once
#include <filesystem>

// Puts what was written on the device, for the writes whose loss would lose the user's data: a
// backup must be on the disk before the bundle it copies is changed.
namespace DiskSync {

// Writes everything cached for the file system that holds `path` to its device (syncfs): one call
// instead of one flush per file of a copy. Throws the operating system's error, also a write error
// the file system met earlier.
void fileSystemOf(const std::filesystem::path& path);

// Writes the entries of `folder` (names created, renamed or removed in it) to the device. Throws the
// operating system's error.
void folder(const std::filesystem::path& folder);

} // namespace DiskSync

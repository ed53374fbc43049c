#pragma once
#include "change/BundleChange.h"

#include <filesystem>
#include <string>

// The privileged commands the cleaner queues: each calls the verified helper (ApplyHelper) with a
// planned change — the bundle and the item with the device, inode and owner they had when it was
// planned — so that at run time the helper acts only on exactly these, through descriptors.
namespace ApplyCommand {

// The helper call that makes `removal` or `thinning` as root.
std::string of(const BundleChange::Removal& removal, bool english);
std::string of(const BundleChange::Thinning& thinning, bool english);

// Puts the bundle `copy` in the place of the bundle `current` (both folders on one file system) by
// exchanging the two: `copy` then holds what was at `current`. The restored bundle gets the replaced
// one's owner and group, the replaced one the owner and group of `copy`'s folder, both with modes
// masked to 0777. Throws the file system's error when either or their folders cannot be examined.
std::string exchange(const std::filesystem::path& current, const std::filesystem::path& copy, bool english);

// Moves the bundle `copy` to `destination`, which does not exist; it gets the owner and group of
// `destination`'s folder, modes masked to 0777. Throws the file system's error as `exchange` does.
std::string placement(const std::filesystem::path& destination, const std::filesystem::path& copy, bool english);

} // namespace ApplyCommand

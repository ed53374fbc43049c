#pragma once
#include <filesystem>
#include <string>

// The privileged commands the cleaner queues: each calls the verified helper (ApplyHelper) with the
// bundle and the item as they are now — device, inode and owner read without following links —
// so that at run time the helper acts only on exactly these, through descriptors.
namespace ApplyCommand {

// Removes `folder` (inside `bundle`) and everything below it. Throws the file system's error when
// the bundle or the folder cannot be examined.
std::string removal(const std::filesystem::path& bundle, const std::filesystem::path& folder, bool english);

// Replaces `binary` (inside `bundle`) by a copy without `architecture`, with `mode` & 0777 and the
// original's owner and group. Throws the file system's error when either cannot be examined.
std::string thinning(const std::filesystem::path& bundle, const std::filesystem::path& binary,
                     const std::string& architecture, unsigned mode, bool english);

// Puts the bundle `copy` in the place of the bundle `current` (both folders on one file system) by
// exchanging the two: `copy` then holds what was at `current`. The restored bundle gets the replaced
// one's owner and group, the replaced one the owner and group of `copy`'s folder, both with modes
// masked to 0777. Throws the file system's error when either or their folders cannot be examined.
std::string exchange(const std::filesystem::path& current, const std::filesystem::path& copy, bool english);

// Moves the bundle `copy` to `destination`, which does not exist; it gets the owner and group of
// `destination`'s folder, modes masked to 0777. Throws the file system's error as `exchange` does.
std::string placement(const std::filesystem::path& destination, const std::filesystem::path& copy, bool english);

} // namespace ApplyCommand

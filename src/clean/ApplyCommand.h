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

} // namespace ApplyCommand

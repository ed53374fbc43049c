#pragma once
#include "updates/engine/UpdateError.h"

#include <filesystem>
#include <functional>

// Unpacks a downloaded (and already verified) update archive, refusing anything that could reach
// outside the destination.
namespace UpdateArchive {

// Extracts every entry of `archive` (any format libarchive reads) below `destination`, an existing
// folder. Refuses, with UpdateError archiveInvalid, entries with an absolute path or a ".." part,
// links (symbolic or hard) whose target lies outside the destination, paths that pass through a
// link, and entries that are not files, folders or links. `progress` gets fractions 0…1 of the
// archive read. What was extracted before a refusal stays; the caller removes the folder.
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination,
             const std::function<void(double)>& progress);

// True when `relative` names a place inside a folder: not empty, not absolute, no ".." part.
bool isInsidePath(const std::string& relative);

// True when a symbolic link at `linkLocation` (relative to the folder) with target `target` stays
// inside the folder, judged on the text alone.
bool linkStaysInside(const std::string& linkLocation, const std::string& target);

} // namespace UpdateArchive

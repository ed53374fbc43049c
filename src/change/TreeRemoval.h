#pragma once
#include "change/AnchoredFolder.h"

#include <string>
#include <vector>

// Removes the folder `name` of `parent` and everything below it, through descriptors only: links
// are removed, never followed, and a folder on another file system stops the removal. The folder
// itself must still be `planned`; a missing one counts as removed. Throws a change failure
// (VarnholtError changeStopped or changeNeedsRights) naming the item that stopped it (what was
// removed before stays removed).
void removeTree(const AnchoredFolder& parent, const std::string& name, const Identity& planned, bool english);

// The names in the open folder `fd` (without "." and ".."); throws a change failure
// (changeStopped, changeNeedsRights) naming `path`.
std::vector<std::string> entriesOf(int fd, const std::string& path);

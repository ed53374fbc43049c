#pragma once
#include "change/AnchoredFolder.h"

#include <string>

// Replaces the file `name` of `folder` (still `planned`, a regular file) by a copy without the
// slice `architecture`: written to a new file created beside it without following links, given
// the original's owner and group and `mode` & 0777, flushed, then renamed over the original.
// Throws a change failure (VarnholtError changeStopped or changeNeedsRights) naming the file; the
// original stays untouched on every failure. Returns the replaced original, still open, so that the
// caller decides when its blocks are freed.
FileDescriptor thinInPlace(const AnchoredFolder& folder, const std::string& name, const Identity& planned,
                           const std::string& architecture, unsigned mode, bool english);

#pragma once
#include "change/AnchoredFolder.h"

#include <string>

// What a bundle is, as one SHA-256 (64 hex digits): every item below it in name order, with its
// path, its type, its mode bits under 0755 and its bytes or link target. Two trees with the same
// digest are the same app to the system; owners and times are not part of it. The restore digests
// the backup it checked and the copy it built, and exchanges only when they agree.

// The digest of the folder `name` of `parent`, read through descriptors without following a link.
// Throws a change failure (VarnholtError changeStopped or changeNeedsRights) naming an item that
// cannot be read or is neither folder, file nor link.
std::string bundleDigest(const AnchoredFolder& parent, const std::string& name, bool english);

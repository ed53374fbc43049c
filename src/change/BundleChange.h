#pragma once
#include "change/Identity.h"
#include "platform/FileDescriptor.h"

#include <filesystem>
#include <string>

// One planned change inside a bundle, made by the same descriptor-based code at every rights level:
// in this process for what its rights allow, or written into a command for the root-side helper,
// which makes it as root. The plan records what the bundle and the item are now; applying it acts
// only on exactly these, reached from "/" without following a link and without leaving the
// bundle's file system.
namespace BundleChange {

// The bundle (absolute, canonical) and an item below it (relative), each as planned.
struct Target {
    std::string bundle;
    Identity bundleIdentity;
    std::string item;
    Identity itemIdentity;
};

// Removes the folder and everything below it.
struct Removal {
    Target target;
};

// Replaces the binary by a copy without `architecture`, with the original's owner and group and
// `mode` (never set-id bits).
struct Thinning {
    Target target;
    std::string architecture;
    unsigned mode = 0;
};

// The plans for `folder` and `binary` inside `bundle` as they are now (links are not followed;
// a binary's mode is its permission bits). Throw the file system's error when either cannot be
// examined.
Removal removal(const std::filesystem::path& bundle, const std::filesystem::path& folder);
Thinning thinning(const std::filesystem::path& bundle, const std::filesystem::path& binary,
                  const std::string& architecture);

// Make the change; throw a change failure (VarnholtError changeStopped, or changeNeedsRights when
// more rights could make it) naming what stopped it (a missing folder counts as removed).
// What a removal removed before it stopped stays removed; a thinning changes nothing unless it
// succeeds, and hands back the replaced original still open, so that the caller decides when its
// blocks are freed.
void apply(const Removal& removal, bool english);
FileDescriptor apply(const Thinning& thinning, bool english);

} // namespace BundleChange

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

// Builds the backed-up bundle `copy` anew beside `origin` in the hidden folder `staging` and puts it
// there, in exchange for the bundle at `origin` when `replaces` (see restoreBundle), provided the
// copy's digest is `digest`. Identities are taken now. Throws the file system's error when an
// item cannot be examined.
std::string restore(const std::filesystem::path& copy, const std::string& digest, const std::filesystem::path& origin,
                    bool replaces, const std::string& staging, bool english);

} // namespace ApplyCommand

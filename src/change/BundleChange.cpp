/*
 * Plans a removal or a thinning by recording the identities of bundle and item, and later carries
 * it out against those records. Planning works on paths; applying opens the bundle, descends to
 * the item's parent folder and hands that folder with the item's name and planned identity to the
 * code that makes the change.
 */
#include "change/BundleChange.h"

#include "change/AnchoredFolder.h"
#include "change/InPlaceThinning.h"
#include "change/TreeRemoval.h"
#include "platform/Errors.h"

#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace BundleChange {
namespace {

Target targetOf(const fs::path& bundle, const fs::path& item)
{
    // The item's path must begin with the bundle's, written without a trailing slash: /a/B.app/x/y
    // under /a/B.app leaves x/y.
    return {bundle.string(), Identity::of(bundle), item.string().substr(bundle.string().size() + 1), Identity::of(item)};
}

// The folder holding the target's item, reached from "/", and the item's name in it.
std::pair<AnchoredFolder, std::string> folderOf(const Target& target, bool english)
{
    const AnchoredFolder bundle = AnchoredFolder::open(target.bundle, target.bundleIdentity, english);
    std::vector<std::string> path = components(target.item, english);
    // For x/y/z the folders x and y are descended and z is left as the name.
    std::string name = std::move(path.back());
    path.pop_back();
    return {bundle.descend(path, english), std::move(name)};
}

} // namespace

Removal removal(const fs::path& bundle, const fs::path& folder)
{
    return {targetOf(bundle, folder)};
}

Thinning thinning(const fs::path& bundle, const fs::path& binary, const std::string& architecture)
{
    struct stat info {};
    if (::lstat(binary.c_str(), &info) != 0)
        throw osError(errno, binary);
    // The mask drops set-id and sticky bits, so 04755 is planned as 0755.
    return {targetOf(bundle, binary), architecture, info.st_mode & 0777u};
}

void apply(const Removal& removal, bool english)
{
    const auto [folder, name] = folderOf(removal.target, english);
    removeTree(folder, name, removal.target.itemIdentity, english);
}

FileDescriptor apply(const Thinning& thinning, bool english)
{
    const auto [folder, name] = folderOf(thinning.target, english);
    return thinInPlace(folder, name, thinning.target.itemIdentity, thinning.architecture, thinning.mode, english);
}

} // namespace BundleChange

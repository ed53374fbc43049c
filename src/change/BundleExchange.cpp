/*
 * Swaps a bundle with its copy, or moves the copy to a free name, by a single rename, and then
 * hands the moved trees to their new owners. The checks of names, identities and file systems come
 * before the rename. Ownership is changed after it, by walking each tree through descriptors.
 * Owners that the rename would make hard to tell apart are read beforehand and carried along in a
 * small owner record.
 */
#include "change/BundleExchange.h"

#include "change/ChangeFailure.h"
#include "change/TreeRemoval.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Owner {
    uid_t user;
    gid_t group;
};

std::string joined(const AnchoredFolder& folder, const std::string& name)
{
    return folder.path() == "/" ? "/" + name : folder.path() + "/" + name;
}

void requireName(const std::string& name, bool english)
{
    // Exactly one component means the name cannot lead into another folder.
    if (components(name, english).size() != 1)
        throw ChangeFailure(notAsPlanned(name, english));
}

// The entry as it is now, refused unless it is the planned folder on the folder's file system.
struct stat plannedFolder(const AnchoredFolder& folder, const std::string& name, const Identity& planned, bool english)
{
    requireName(name, english);
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw ChangeFailure::system(errno, joined(folder, name));
    // The comparison with the folder's own device is separate from the planned one: a bundle that
    // is itself a mount point could match its plan and still lie on another file system.
    if (!S_ISDIR(info.st_mode) || info.st_dev != planned.device || info.st_ino != planned.inode ||
        info.st_uid != planned.owner || info.st_dev != folder.device())
        throw ChangeFailure(notAsPlanned(joined(folder, name), english));
    return info;
}

Owner ownerOf(const AnchoredFolder& folder)
{
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0)
        throw ChangeFailure::system(errno, folder.path());
    return {info.st_uid, info.st_gid};
}

void adoptItem(int fd, const std::string& path, const Owner& owner, bool link)
{
    // The empty path makes the call act on the descriptor itself, which also works for one opened
    // with O_PATH and, for a link, changes the link and not its target.
    if (::fchownat(fd, "", owner.user, owner.group, AT_EMPTY_PATH) != 0)
        throw ChangeFailure::system(errno, path);
    // A link has no mode of its own worth setting, and its path in /proc must not be used for a
    // chmod.
    if (link)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw ChangeFailure::system(errno, path);
    // Through the descriptor's own entry in /proc: the very file opened, never a name that could change.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The mode is set after the owner and loses set-id and sticky bits, so a 04755 program does
    // not become set-id for its new owner.
    if (::chmod(self.c_str(), info.st_mode & 0777) != 0)
        throw ChangeFailure::system(errno, path);
}

// The folder `fd` and everything below it get `owner`, modes masked to 0777. The folder is given
// away first, so from then on only root changes its entries; links are changed themselves, a
// file with a second name elsewhere or anything on another file system stops it.
void adoptTree(int fd, const std::string& path, dev_t device, const Owner& owner, bool english)
{
    adoptItem(fd, path, owner, false);
    for (const auto& name : entriesOf(fd, path)) {
        const std::string child = path + "/" + name;
        // O_PATH gets hold of the entry without opening it for reading, so a link is held as
        // itself and a pipe or device is not triggered before its type is known.
        const int item = ::openat(fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (item < 0)
            throw ChangeFailure::system(errno, child);
        struct stat info {};
        const bool known = ::fstat(item, &info) == 0;
        const bool folder = known && S_ISDIR(info.st_mode);
        // A regular file with a link count above 1 has another name, perhaps outside this tree,
        // and a change of owner would reach it there too.
        if (!known || info.st_dev != device || (!folder && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) ||
            (S_ISREG(info.st_mode) && info.st_nlink != 1)) {
            ::close(item);
            throw ChangeFailure(notAsPlanned(child, english));
        }
        if (!folder) {
            try {
                adoptItem(item, child, owner, S_ISLNK(info.st_mode));
            } catch (...) {
                ::close(item);
                // The descriptors here are plain numbers that nothing closes by itself, so each
                // failing path closes its own before passing the exception on.
                throw;
            }
            ::close(item);
            continue;
        }
        // An O_PATH descriptor cannot be listed. Opening "." through it yields a readable one for
        // the very folder just checked, whatever its name points to by now.
        const int opened = ::openat(item, ".", folderFlags);
        ::close(item);
        if (opened < 0)
            throw ChangeFailure::system(errno, child);
        try {
            // Each level keeps its descriptor open until everything below is done, so deep trees
            // use one per level.
            adoptTree(opened, child, device, owner, english);
        } catch (...) {
            ::close(opened);
            throw;
        }
        ::close(opened);
    }
}

// Opens the entry, which must be the folder `inode` now.
void adoptEntry(const AnchoredFolder& folder, const std::string& name, ino_t inode, const Owner& owner, bool english)
{
    const std::string path = joined(folder, name);
    const int fd = ::openat(folder.fd(), name.c_str(), folderFlags);
    if (fd < 0)
        throw ChangeFailure::system(errno, path);
    struct stat info {};
    try {
        // The name is looked up again after the rename, so the inode shows whether it still leads
        // to the folder that was moved.
        if (::fstat(fd, &info) != 0 || info.st_ino != inode || info.st_dev != folder.device())
            throw ChangeFailure(notAsPlanned(path, english));
        adoptTree(fd, path, info.st_dev, owner, english);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void requireOneFileSystem(const AnchoredFolder& first, const AnchoredFolder& second, bool english)
{
    // A rename cannot cross file systems; checking first gives a message that names the folder.
    if (first.device() != second.device())
        throw ChangeFailure(notAsPlanned(second.path(), english));
}

} // namespace

void exchangeBundles(const AnchoredFolder& currentFolder, const std::string& currentName, const Identity& current,
                     const AnchoredFolder& copyFolder, const std::string& copyName, const Identity& copy, bool english)
{
    requireOneFileSystem(currentFolder, copyFolder, english);
    // Kept from before the exchange, since afterwards this name leads to the copy. Its owner and
    // inode are both needed below.
    const struct stat replaced = plannedFolder(currentFolder, currentName, current, english);
    plannedFolder(copyFolder, copyName, copy, english);
    const Owner backupOwner = ownerOf(copyFolder);
    if (::renameat2(copyFolder.fd(), copyName.c_str(), currentFolder.fd(), currentName.c_str(), RENAME_EXCHANGE) != 0)
        throw ChangeFailure::system(errno, joined(currentFolder, currentName));
    // The names have changed places: the current name must now hold the copy's inode, and the
    // copy's name the inode of the replaced bundle.
    adoptEntry(currentFolder, currentName, copy.inode, {replaced.st_uid, replaced.st_gid}, english);
    adoptEntry(copyFolder, copyName, replaced.st_ino, backupOwner, english);
}

void placeBundle(const AnchoredFolder& destinationFolder, const std::string& destinationName,
                 const AnchoredFolder& copyFolder, const std::string& copyName, const Identity& copy, bool english)
{
    requireOneFileSystem(destinationFolder, copyFolder, english);
    requireName(destinationName, english);
    plannedFolder(copyFolder, copyName, copy, english);
    // RENAME_NOREPLACE makes the test for a free name and the move one step, so an entry that
    // appears at the last moment makes the call fail instead of being overwritten.
    if (::renameat2(copyFolder.fd(), copyName.c_str(), destinationFolder.fd(), destinationName.c_str(),
                    RENAME_NOREPLACE) != 0)
        throw ChangeFailure::system(errno, joined(destinationFolder, destinationName));
    adoptEntry(destinationFolder, destinationName, copy.inode, ownerOf(destinationFolder), english);
}

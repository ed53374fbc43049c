/*
 * Copies folder trees through open descriptors, reaching each item by name from its open parent
 * folder. copyTree keeps owner, mode, times and attributes as far as the user may, while
 * copyTreeAdopted hands the copy to a given owner. Both drive TreeCopy, which recurses folder by
 * folder, tries to share blocks before it copies bytes, and sets a folder's attributes after its
 * contents. Failures are thrown; copyTree then removes the partial copy, copyTreeAdopted does not.
 * spaceNeeded estimates the room for a copy and removeTree deletes one.
 */
#include "platform/FileCopy.h"

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace FileCopy {
namespace {

// With O_NOFOLLOW and O_DIRECTORY the open fails when the last part of the path is a link or no
// folder, so an exchanged item is not entered.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(int error, const fs::path& path)
{
    throw osError(error, path);
}

[[noreturn]] void unsupported(const fs::path& item)
{
    throw VarnholtError(VarnholtCode::unsupportedItem, item.string() + ": unsupported file type", item);
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

// An entry of a folder listing, with the type the listing gave (DT_UNKNOWN where the file system
// does not tell).
struct Listed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of the open folder `folderFd` other than "." and "..", read through a descriptor of
// its own so `folderFd` stays usable for the *at calls beside it.
std::vector<Listed> entries(int folderFd, const fs::path& path)
{
    // Opened anew instead of duplicated, since a duplicate would share its read position with
    // folderFd. Once fdopendir succeeds, closedir closes this descriptor too.
    const int own = ::openat(folderFd, ".", folderFlags);
    if (own < 0)
        fail(errno, path);
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(own));
    if (!listing) {
        // close may overwrite errno, so the cause is kept first.
        const int error = errno;
        ::close(own);
        fail(error, path);
    }
    std::vector<Listed> found;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                fail(errno, path);
            return found;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            found.push_back({entry->d_name, entry->d_type});
    }
}

bool tolerable(int error)
{
    // Attributes the user may not set (another owner, a trusted or security name) or the target file
    // system cannot hold are left out, as a file manager leaves them out.
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

// The names of the extended attributes of `from`, each ended by a NUL. Most files have none or a
// few, so one call with a small buffer usually lists them all.
std::optional<std::string> attributeNames(int from, const fs::path& path)
{
    std::string names(512, '\0');
    ssize_t size = ::flistxattr(from, names.data(), names.size());
    // ERANGE means the list is longer than the buffer. It can grow again between asking for the
    // size and reading, hence a loop.
    while (size < 0 && errno == ERANGE) {
        size = ::flistxattr(from, nullptr, 0);
        if (size < 0)
            break;
        names.assign(static_cast<std::size_t>(size), '\0');
        size = ::flistxattr(from, names.data(), names.size());
    }
    if (size < 0) {
        if (tolerable(errno))
            return std::nullopt;
        fail(errno, path);
    }
    names.resize(static_cast<std::size_t>(size));
    return names;
}

// The names stand one after the other: for "user.a" and "user.b" the start moves from 0 to 7 to
// 14, the end of the list.
void copyExtendedAttributes(int from, int to, const fs::path& path)
{
    const std::optional<std::string> listed = attributeNames(from, path);
    if (!listed)
        return;
    const std::string& names = *listed;
    for (std::size_t start = 0; start < names.size();) {
        const std::string name(names.c_str() + start);
        start += name.size() + 1;
        ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0) {
            // ENODATA: the attribute was removed after the names were listed.
            if (tolerable(errno) || errno == ENODATA)
                continue;
            fail(errno, path);
        }
        std::string value(static_cast<std::size_t>(length), '\0');
        length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length < 0)
            fail(errno, path);
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0) != 0 && !tolerable(errno))
            fail(errno, path);
    }
}

// Owner and group where the user may; the set-user-ID and set-group-ID bits only where the owner
// and the group they grant were kept, as cp -p does (a copy must not grant another's rights).
void keepAttributes(int from, int to, const struct stat& info, const fs::path& path)
{
    // The order of the steps matters. A change of owner can clear the set-ID bits, and setting a
    // user attribute needs write permission that a read-only mode would take away, so the mode
    // follows both.
    bool ownerKept = ::fchown(to, info.st_uid, info.st_gid) == 0;
    bool groupKept = ownerKept;
    // An owner of -1 leaves the owner as it is, so a user who may not give files away can still
    // keep a group they belong to.
    if (!ownerKept)
        groupKept = ::fchown(to, static_cast<uid_t>(-1), info.st_gid) == 0;
    copyExtendedAttributes(from, to, path);
    // A mode of 04755 becomes 0755 when the owner could not be kept.
    mode_t mode = info.st_mode & 07777;
    if (!ownerKept)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (!groupKept)
        mode &= ~static_cast<mode_t>(S_ISGID);
    if (::fchmod(to, mode) != 0)
        fail(errno, path);
    // Set after the contents, because writing them moves the modification time.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(to, times) != 0)
        fail(errno, path);
}

// An ACL is stored as an attribute; a new item may have got one from its folder's default ACL.
void dropAccessList(int to, const char* name, const fs::path& path)
{
    if (::fremovexattr(to, name) != 0 && errno != ENODATA && !tolerable(errno))
        fail(errno, path);
}

void dropAccessLists(int to, bool folder, const fs::path& path)
{
    dropAccessList(to, "system.posix_acl_access", path);
    if (folder)
        dropAccessList(to, "system.posix_acl_default", path);
}

// Unlike keepAttributes, a refused change of owner ends the copy, and extended attributes are not
// carried over. The access lists go before the mode is set, since with a list present the group
// bits of the mode act as its mask.
void adopt(int to, const struct stat& info, const Adoption& adoption, const fs::path& path)
{
    if (::fchown(to, adoption.user, adoption.group) != 0)
        fail(errno, path);
    dropAccessLists(to, S_ISDIR(info.st_mode), path);
    // Set-ID and sticky bits are dropped whatever the mask says: 04775 with a mask of 0755 gives
    // 0755.
    if (::fchmod(to, info.st_mode & adoption.modeMask & 0777) != 0)
        fail(errno, path);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(to, times) != 0)
        fail(errno, path);
}

// copy_file_range reports one error for two files. These concern the written one, so the message
// names the destination.
bool isWriteError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Reads and writes through a buffer from `offset` on, for file systems copy_file_range cannot serve.
void copyThroughBuffer(int from, int to, std::uint64_t offset, const fs::path& source, const fs::path& destination)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(errno, source);
        if (got == 0)
            return;
        // pwrite may take less than it was given: after 600 of 1000 bytes, the next round writes
        // the other 400 at offset + 600.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(got - done),
                                         static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                fail(errno, destination);
            done += put;
        }
        offset += static_cast<std::uint64_t>(got);
    }
}

// The kernel advances both offsets itself. The loop ends when nothing more is read, not at a size
// noted earlier.
void copyBytes(int from, int to, const fs::path& source, const fs::path& destination)
{
    loff_t in = 0;
    loff_t out = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return;
        if (errno == EINTR)
            continue;
        // Goes on at the offset reached, so bytes already copied are not copied again. Both
        // offsets started at 0 and move together, so one value serves for both files.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            return copyThroughBuffer(from, to, static_cast<std::uint64_t>(in), source, destination);
        fail(errno, isWriteError(errno) ? destination : source);
    }
}

// One object serves one copy, because it remembers whether cloning works and whether the byte copy
// was announced. Without an adoption the attributes are kept and neither owner nor device is
// checked.
class TreeCopy {
public:
    explicit TreeCopy(const BeforeByteCopy& beforeByteCopy, const Adoption* adoption = nullptr, dev_t device = 0)
        : beforeByteCopy_(beforeByteCopy), adoption_(adoption), device_(device)
    {
    }

    // The attributes of the copy `to` of `from` once its contents are written.
    void finish(int from, int to, const struct stat& info, const fs::path& source, const fs::path& destination)
    {
        if (!adoption_)
            return keepAttributes(from, to, info, destination);
        admit(info, source);
        adopt(to, info, *adoption_, destination);
    }

    // Does nothing without an adoption. With one, the item must lie on the top folder's device,
    // which keeps out other mounted file systems, and belong to sourceOwner; a sourceOwner of 0
    // accepts every owner.
    void admit(const struct stat& info, const fs::path& source) const
    {
        if (adoption_ && (info.st_dev != device_ || (adoption_->sourceOwner != 0 && info.st_uid != adoption_->sourceOwner)))
            throw VarnholtError(VarnholtCode::foreignItem, source.string() + ": another owner or file system", source);
    }

    void copyFolder(int from, int to, const fs::path& source, const fs::path& destination)
    {
        // The listing is complete and its descriptor closed before the first entry is copied, so a
        // level of recursion holds only its source and destination folders open.
        for (const auto& entry : entries(from, source))
            copyEntry(from, to, source / entry.name, destination / entry.name, entry);
    }

    Summary summary;

private:
    void copyEntry(int fromFolder, int toFolder, const fs::path& source, const fs::path& destination,
                   const Listed& entry)
    {
        const std::string& name = entry.name;
        // The listing's type saves a stat: both copies open the item without following a link and
        // check its type again on the descriptor, so an item replaced since is refused, not followed.
        if (entry.type == DT_REG)
            return copyFile(fromFolder, toFolder, source, destination, name);
        if (entry.type == DT_DIR)
            return copySubfolder(fromFolder, toFolder, source, destination, name);
        // Reached by links, special items and entries whose type the listing did not tell.
        struct stat info {};
        if (::fstatat(fromFolder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            fail(errno, source);
        if (S_ISDIR(info.st_mode))
            return copySubfolder(fromFolder, toFolder, source, destination, name);
        if (S_ISREG(info.st_mode))
            return copyFile(fromFolder, toFolder, source, destination, name);
        if (S_ISLNK(info.st_mode))
            return copyLink(fromFolder, toFolder, source, destination, name, info);
        // Sockets, pipes and devices end the whole copy instead of being left out silently.
        unsupported(source);
    }

    void copySubfolder(int fromFolder, int toFolder, const fs::path& source, const fs::path& destination,
                       const std::string& name)
    {
        // One level of recursion per folder: a path the system could not name any more ends the copy
        // instead of the stack.
        if (destination.native().size() >= PATH_MAX || source.native().size() >= PATH_MAX)
            fail(ENAMETOOLONG, source);
        FileDescriptor from(::openat(fromFolder, name.c_str(), folderFlags));
        if (!from.valid())
            fail(errno, source);
        // Read from the open descriptor, so the folder that is checked is the one that is copied.
        struct stat info {};
        if (::fstat(from.get(), &info) != 0)
            fail(errno, source);
        admit(info, source);
        // Open to the copying user alone until finish sets the final mode. An existing item of
        // that name makes the call fail, so nothing is merged.
        if (::mkdirat(toFolder, name.c_str(), 0700) != 0)
            fail(errno, destination);
        FileDescriptor to(::openat(toFolder, name.c_str(), folderFlags));
        if (!to.valid())
            fail(errno, destination);
        copyFolder(from.get(), to.get(), source, destination);
        // After the contents: a read-only folder is written into first, and its times stay its own.
        finish(from.get(), to.get(), info, source, destination);
    }

    void copyFile(int fromFolder, int toFolder, const fs::path& source, const fs::path& destination,
                  const std::string& name)
    {
        RegularFile from = RegularFile::openAt(fromFolder, name);
        if (!from.isOpen()) {
            if (from.refusal() == RegularFile::Refusal::cannotOpen)
                fail(from.error(), source);
            unsupported(source); // replaced by something else since it was listed
        }
        const struct stat& info = from.status();
        admit(info, source);
        // O_EXCL refuses an existing file instead of overwriting it, and 0600 keeps the contents
        // from other users until finish has run.
        FileDescriptor to(::openat(toFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!to.valid())
            fail(errno, destination);
        // An empty file has no blocks to share or copy. It counts as cloned and does not trigger
        // the announcement.
        const bool cloned = info.st_size == 0 || clone(from.fd(), to.get(), destination);
        if (!cloned) {
            announceByteCopy();
            copyBytes(from.fd(), to.get(), source, destination);
        }
        finish(from.fd(), to.get(), info, source, destination);
        ++summary.files;
        summary.bytes += static_cast<std::uint64_t>(info.st_size);
        if (cloned)
            ++summary.clonedFiles;
    }

    void copyLink(int fromFolder, int toFolder, const fs::path& source, const fs::path& destination,
                  const std::string& name, const struct stat& info)
    {
        // One byte more than the noted length, so a longer target shows: for "a/b" the buffer
        // holds 4, a length of 3 is accepted and 4 means the target may be cut off.
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
        if (length < 0)
            fail(errno, source);
        if (static_cast<std::size_t>(length) >= target.size())
            fail(ENAMETOOLONG, source); // the link changed while it was read
        target.resize(static_cast<std::size_t>(length));
        admit(info, source);
        // The target is copied as text and not resolved, so a relative link points to the matching
        // place in the copy.
        if (::symlinkat(target.c_str(), toFolder, name.c_str()) != 0)
            fail(errno, destination);
        // For an adopted copy the owner must be set. Otherwise owner and group are kept where
        // possible and a refusal is ignored. The calls must not follow the link, or they would
        // change its target.
        if (adoption_) {
            if (::fchownat(toFolder, name.c_str(), adoption_->user, adoption_->group, AT_SYMLINK_NOFOLLOW) != 0)
                fail(errno, destination);
        } else if (::fchownat(toFolder, name.c_str(), info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
            ::fchownat(toFolder, name.c_str(), static_cast<uid_t>(-1), info.st_gid, AT_SYMLINK_NOFOLLOW);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::utimensat(toFolder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            fail(errno, destination);
    }

    // True when `to` now shares the blocks of `from`. A file system that cannot clone is asked
    // only once.
    bool clone(int from, int to, const fs::path& destination)
    {
        if (!clonesPossible_)
            return false;
        if (::ioctl(to, FICLONE, from) == 0)
            return true;
        // Any of these turns cloning off for the rest of the tree, and the caller copies the bytes
        // instead. Other errors, such as a full device, end the copy.
        if (errno == EXDEV || errno == EOPNOTSUPP || errno == ENOTTY || errno == ENOSYS || errno == EINVAL
            || errno == EPERM || errno == EBADF) {
            clonesPossible_ = false;
            return false;
        }
        fail(errno, destination);
    }

    // Calls back at most once per copy, before the first bytes are written. An exception from the
    // callback ends the copy like any other failure.
    void announceByteCopy()
    {
        if (byteCopyAnnounced_)
            return;
        byteCopyAnnounced_ = true;
        if (beforeByteCopy_)
            beforeByteCopy_();
    }

    // Only a reference, so the callback must outlive this object.
    const BeforeByteCopy& beforeByteCopy_;
    const Adoption* adoption_;
    dev_t device_;
    bool clonesPossible_ = true;
    bool byteCopyAnnounced_ = false;
};

// Expects the destination folder to exist already. The top folder's own attributes come last, as
// for the folders below it.
Summary copyTreeOrThrow(const fs::path& source, const fs::path& destination, const BeforeByteCopy& beforeByteCopy)
{
    FileDescriptor from(::open(source.c_str(), folderFlags));
    if (!from.valid())
        fail(errno, source);
    struct stat info {};
    if (::fstat(from.get(), &info) != 0)
        fail(errno, source);
    FileDescriptor to(::open(destination.c_str(), folderFlags));
    if (!to.valid())
        fail(errno, destination);
    TreeCopy copy(beforeByteCopy);
    copy.copyFolder(from.get(), to.get(), source, destination);
    keepAttributes(from.get(), to.get(), info, destination);
    return copy.summary;
}

// With blocks of 4096, 5000 bytes become 8192, while 0 and 8192 stay as they are. The block must
// not be 0; spaceNeeded sees to that.
std::uint64_t roundedUp(std::uint64_t bytes, std::uint64_t block)
{
    return (bytes + block - 1) / block * block;
}

// Counts one block for the folder itself, files by their length in whole blocks, and one block for
// a link or special item. A folder with a file of 5000 bytes and a link needs 4096 + 8192 + 4096 =
// 16384 bytes. Holes in sparse files count in full.
std::uint64_t spaceBelow(int folder, std::uint64_t blockSize, std::size_t depth)
{
    std::uint64_t total = blockSize;
    std::vector<Listed> listed;
    try {
        listed = entries(folder, {});
    } catch (const fs::filesystem_error&) {
        return total; // unreadable: counts as nothing
    }
    for (const auto& entry : listed) {
        const std::string& name = entry.name;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode)) {
            total += roundedUp(static_cast<std::uint64_t>(info.st_size), blockSize);
        } else if (S_ISDIR(info.st_mode) && depth < PATH_MAX / 2) {
            FileDescriptor child(::openat(folder, name.c_str(), folderFlags));
            if (child.valid())
                total += spaceBelow(child.get(), blockSize, depth + 1);
        } else {
            total += blockSize;
        }
    }
    return total;
}

} // namespace

Summary copyTree(const fs::path& source, const fs::path& destination, const BeforeByteCopy& beforeByteCopy)
{
    // Stands outside the try block: when the destination already exists the call fails here, and
    // removeTree never touches a folder this copy did not create.
    if (::mkdir(destination.c_str(), 0700) != 0)
        fail(errno, destination);
    try {
        return copyTreeOrThrow(source, destination, beforeByteCopy);
    } catch (...) {
        // Its result is not looked at, so the error that ended the copy is the one the caller
        // gets.
        removeTree(destination);
        throw;
    }
}

std::uint64_t spaceNeeded(const fs::path& source, std::uint64_t blockSize)
{
    if (blockSize == 0)
        blockSize = 4096;
    // A source that cannot be opened gives 0 instead of an error, so 0 does not mean an empty
    // folder, which counts one block.
    FileDescriptor folder(::open(source.c_str(), folderFlags));
    if (!folder.valid())
        return 0;
    return spaceBelow(folder.get(), blockSize, 0);
}

// Items are opened and created through the two folder descriptors. The source and destination
// paths serve the error texts and the check of the path length.
Summary copyTreeAdopted(int sourceFolder, const std::string& name, int destinationFolder,
                        const std::string& destinationName, const Adoption& adoption, const fs::path& source,
                        const fs::path& destination)
{
    FileDescriptor from(::openat(sourceFolder, name.c_str(), folderFlags));
    if (!from.valid())
        fail(errno, source);
    struct stat info {};
    if (::fstat(from.get(), &info) != 0)
        fail(errno, source);
    // TreeCopy keeps a reference to the callback, so the empty one needs a name and must live as
    // long as the copy.
    const BeforeByteCopy none;
    TreeCopy copy(none, &adoption, info.st_dev);
    // Checked before the folder is created, so a refused source leaves nothing behind.
    copy.admit(info, source);
    if (::mkdirat(destinationFolder, destinationName.c_str(), 0700) != 0)
        fail(errno, destination);
    FileDescriptor to(::openat(destinationFolder, destinationName.c_str(), folderFlags));
    if (!to.valid())
        fail(errno, destination);
    copy.copyFolder(from.get(), to.get(), source, destination);
    copy.finish(from.get(), to.get(), info, source, destination);
    return copy.summary;
}

bool removeTree(const fs::path& tree)
{
    std::error_code ignored;
    const auto openUp = [&](const fs::path& folder) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    };
    // symlink_status does not follow links; otherwise a link given as the tree would have the
    // permissions of its target changed.
    if (fs::is_directory(fs::symlink_status(tree, ignored)))
        openUp(tree);
    std::error_code walking;
    for (auto it = fs::recursive_directory_iterator(tree, walking); !walking && it != fs::recursive_directory_iterator();
         it.increment(walking)) {
        // Before the iterator enters it: a folder copied read-only (or unreadable) is opened up first.
        if (fs::is_directory(it->symlink_status(ignored)))
            openUp(it->path());
    }
    fs::remove_all(tree, ignored);
    // The answer comes from looking again, not from remove_all, so a tree that was not there to
    // begin with counts as removed.
    return !fs::exists(fs::symlink_status(tree, ignored));
}

} // namespace FileCopy

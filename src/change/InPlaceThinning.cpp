#include "change/InPlaceThinning.h"

#include "change/ChangeFailure.h"
#include "platform/Uuid.h"
#include "platform/RegularFile.h"
#include "scan/ByteSource.h"
#include "scan/MachOThinning.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name another process guessed and planted first is skipped, never opened.
constexpr int maxNameAttempts = 8;

// The descriptor of a new, empty file in `folder` that nobody else can have opened or linked.
int createTemporary(const AnchoredFolder& folder, std::string& name)
{
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        name = ".vh-" + Uuid::make();
        const int fd = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The new file gets the original's owner and group. A user's own file in a group the user is not a
// member of keeps the user's own group instead, as any copy the user makes would: asking for
// administrator rights to thin the user's own file would be worse.
bool takeOwner(int fd, const struct stat& original)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid == original.st_uid && now.st_gid == original.st_gid) ||
        ::fchown(fd, original.st_uid, original.st_gid) == 0)
        return true;
    return errno == EPERM && now.st_uid == original.st_uid;
}

} // namespace

FileDescriptor thinInPlace(const AnchoredFolder& folder, const std::string& name, const Identity& planned,
                           const std::string& architecture, unsigned mode, bool english)
{
    const std::string path = folder.path() + "/" + name;
    RegularFile file = RegularFile::openAt(folder.fd(), name);
    if (!file.isOpen()) {
        if (file.refusal() == RegularFile::Refusal::cannotOpen)
            throw ChangeFailure::system(file.error(), path);
        throw ChangeFailure::stopped(notAsPlanned(path, english));
    }
    const int in = file.fd();
    FileByteSource source(std::move(file)); // owns `in` from here on
    struct stat original {};
    if (::fstat(in, &original) != 0)
        throw ChangeFailure::system(errno, path);
    if (!S_ISREG(original.st_mode) || original.st_dev != planned.device || original.st_ino != planned.inode ||
        original.st_uid != planned.owner)
        throw ChangeFailure::stopped(notAsPlanned(path, english));

    const auto thinning = MachOThinning::plan(MachOHeader::parse(source), {architecture});
    if (!thinning)
        throw ChangeFailure::stopped(MachOThinning::describe(thinning.failure(), path, english));

    std::string temporary;
    const int out = createTemporary(folder, temporary);
    if (out < 0)
        throw ChangeFailure::system(errno, folder.path() + "/" + temporary);
    // Owner first: changing the owner clears set-id bits, and none are wanted anyway.
    const bool written = MachOThinning::write(in, *thinning, out) &&
                         takeOwner(out, original) && ::fchmod(out, mode & 0777) == 0 &&
                         ::fsync(out) == 0;
    const int error = errno;
    ::close(out);
    // Kept open for the caller: the replaced file's blocks are freed when the last descriptor goes.
    FileDescriptor replaced(written ? ::fcntl(in, F_DUPFD_CLOEXEC, 0) : -1);
    if (!written || ::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0) {
        const int failure = written ? errno : error;
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        throw ChangeFailure::system(failure, path);
    }
    // The rename itself is on the disk before anyone is told the binary was thinned.
    ::fsync(folder.fd());
    return replaced;
}

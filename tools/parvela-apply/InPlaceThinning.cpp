/*
 * Takes one architecture out of a Mach-O file by writing the slimmer file beside it and renaming
 * that over the old name. The target is opened relative to an already open folder and compared
 * with the recorded device, inode and owner; layout and copied bytes then come from that same
 * descriptor. Owner, mode and a flush to disk precede the rename, so the name refers to either the
 * old file or the finished new one. A failure once the temporary exists removes it and leaves as
 * ApplyFailure.
 */
#include "InPlaceThinning.h"

#include "ApplyFailure.h"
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

[[noreturn]] void fail(const std::string& path, int error)
{
    throw ApplyFailure(path + ": " + std::strerror(error));
}

// The descriptor of a new, empty file in `folder` that nobody else can have opened or linked.
int createTemporary(const AnchoredFolder& folder, std::string& name)
{
    // Only a name already taken earns another try; other errors, such as a full disk, go straight
    // back with errno intact.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        name = ".vh-" + Uuid::make();
        const int fd = ::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void thinInPlace(const AnchoredFolder& folder, const std::string& name, const Identity& planned,
                 const std::string& architecture, unsigned mode, bool english)
{
    const std::string path = folder.path() + "/" + name;
    RegularFile file = RegularFile::openAt(folder.fd(), name);
    if (!file.isOpen()) {
        if (file.refusal() == RegularFile::Refusal::cannotOpen)
            fail(path, file.error());
        throw ApplyFailure(notAsPlanned(path, english));
    }
    const int in = file.fd();
    FileByteSource source(std::move(file)); // owns `in` from here on
    struct stat original {};
    if (::fstat(in, &original) != 0)
        fail(path, errno);
    if (!S_ISREG(original.st_mode) || original.st_dev != planned.device || original.st_ino != planned.inode ||
        original.st_uid != planned.owner)
        throw ApplyFailure(notAsPlanned(path, english));

    const auto thinning = MachOThinning::plan(MachOHeader::readLayout(source), {architecture});
    if (const auto* refused = std::get_if<MachOThinning::Refused>(&thinning))
        throw ApplyFailure(MachOThinning::describe(*refused, path));

    std::string temporary;
    const int out = createTemporary(folder, temporary);
    if (out < 0)
        fail(folder.path() + "/" + temporary, errno);
    // Owner first: changing the owner clears set-id bits, and none are wanted anyway.
    const bool written = MachOThinning::write(in, std::get<MachOThinning::Plan>(thinning), out) &&
                         ::fchown(out, original.st_uid, original.st_gid) == 0 && ::fchmod(out, mode & 0777) == 0 &&
                         ::fsync(out) == 0;
    // Saved at once, since close may overwrite errno.
    const int error = errno;
    ::close(out);
    // The name now has a new inode, so repeating the call with the same `planned` is refused.
    if (!written || ::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0) {
        // Chosen before the unlink, which can change errno itself.
        const int failure = written ? errno : error;
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        fail(path, failure);
    }
    ::fsync(folder.fd());
}

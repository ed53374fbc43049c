/*
 * Flushes cached writes through a folder descriptor, either for the whole file system or for one
 * folder's entries, and throws when opening or flushing fails.
 */
#include "platform/DiskSync.h"

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace DiskSync {
namespace {

FileDescriptor openFolder(const std::filesystem::path& folder)
{
    // O_DIRECTORY makes the open fail for anything but a folder.
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        throw osError(errno, folder);
    return fd;
}

} // namespace

void fileSystemOf(const std::filesystem::path& path)
{
    const FileDescriptor fd = openFolder(path);
    if (::syncfs(fd.get()) != 0)
        throw osError(errno, path);
}

void folder(const std::filesystem::path& folder)
{
    const FileDescriptor fd = openFolder(folder);
    if (::fsync(fd.get()) != 0)
        throw osError(errno, folder);
}

} // namespace DiskSync

/*
 * Opens files from outside the program and reads them whole within a bound. Both ways of opening
 * end in adopt, which leaves either a descriptor with its fstat data or a refusal. readAll works
 * on that descriptor and reports through the same refusal fields, which read finally turns into a
 * Failure.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW covers only the last part of the path; links among the folders above it are still
// followed. O_CLOEXEC keeps the descriptor out of tools started meanwhile.
constexpr int openFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

int openRetrying(int directoryFd, const char* name)
{
    int fd;
    do {
        fd = ::openat(directoryFd, name, openFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

RegularFile RegularFile::adopt(int fd, int openError)
{
    RegularFile file;
    if (fd < 0) {
        // O_NOFOLLOW reports a final link as ELOOP; a real loop of links ends there too.
        file.refusal_ = openError == ELOOP ? Refusal::symbolicLink : Refusal::cannotOpen;
        file.error_ = openError;
        return file;
    }
    // Held here until the checks pass, so a refused file leaves fd_ unset and isOpen() false.
    FileDescriptor owned(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.refusal_ = Refusal::cannotOpen;
        file.error_ = errno;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.refusal_ = Refusal::notRegular;
        return file;
    }
    // Regular files never block; clearing the flag keeps later reads plain everywhere.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd_ = std::move(owned);
    file.status_ = info;
    return file;
}

RegularFile RegularFile::open(const std::filesystem::path& file)
{
    const int fd = openRetrying(AT_FDCWD, file.c_str());
    // errno means something only after a failed call, so success passes 0.
    return adopt(fd, fd < 0 ? errno : 0);
}

RegularFile RegularFile::openAt(int directoryFd, const std::string& name)
{
    const int fd = openRetrying(directoryFd, name.c_str());
    return adopt(fd, fd < 0 ? errno : 0);
}

std::optional<std::string> RegularFile::readAll(std::uint64_t limit)
{
    if (!isOpen())
        return std::nullopt;
    if (size() > limit) {
        refusal_ = Refusal::tooLarge;
        return std::nullopt;
    }
    // One byte more than the bound is asked for, so a file that grew since fstat is caught too.
    std::string bytes(static_cast<std::size_t>(size()) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // A full buffer means there may be more. With a limit of 100 and a size of 60, 61 bytes
        // are tried first, then 101; if those fill as well, the file is too large.
        if (filled == bytes.size()) {
            if (bytes.size() > limit) {
                refusal_ = Refusal::tooLarge;
                return std::nullopt;
            }
            bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, limit + 1));
        }
        // The explicit offset leaves the descriptor's own position alone, so every call starts at
        // byte 0.
        const ssize_t got = ::pread(fd(), bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            refusal_ = Refusal::readFailed;
            error_ = errno;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Cuts the unused zero bytes; an empty file gives an empty string, not an absent one.
    bytes.resize(filled);
    return bytes;
}

RegularFile::Contents RegularFile::read(const std::filesystem::path& file, std::uint64_t limit)
{
    RegularFile opened = open(file);
    // On a file that did not open, readAll leaves the refusal as it is, so the reason from opening
    // reaches the Failure.
    if (auto bytes = opened.readAll(limit))
        return std::move(*bytes);
    return Failure{opened.refusal(), opened.error()};
}

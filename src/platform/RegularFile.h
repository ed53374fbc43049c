#pragma once
#include "platform/FileDescriptor.h"
#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

// The one way the program opens a file that comes from outside it (anything inside a bundle):
// read-only, never through a final symbolic link (O_NOFOLLOW), never waiting on a FIFO or a
// device (O_NONBLOCK), and handed back only when fstat says it is a regular file. A FIFO, a
// device or a socket put where a property list or a binary belongs is refused at once instead of
// blocking the reader for good.
class RegularFile {
public:
    // Why a file was not handed back (or not read whole).
    enum class Refusal {
        none,
        cannotOpen,   // open failed; error() holds errno
        symbolicLink, // the name itself is a symbolic link
        notRegular,   // a folder, FIFO, device or socket
        tooLarge,     // larger than the caller's bound
        readFailed,   // read failed; error() holds errno
    };

    // Bounds for reading a whole file. Real Info.plists are a few kilobytes and the largest seen are
    // well under one megabyte; 8 MiB leaves room for any honest one. A seal (CodeResources) lists
    // every file of a bundle at about 150 bytes each, so 128 MiB covers some 800 000 files, far beyond
    // the largest real bundles; a detached signature holds 32 bytes per 4 KiB page of its code, so
    // the same bound covers code of 16 GiB.
    static constexpr std::uint64_t propertyListLimit = 8u << 20;
    static constexpr std::uint64_t sealLimit = 128u << 20;

    // Opens `file` as described above. Never throws; check isOpen() and refusal().
    static RegularFile open(const std::filesystem::path& file);
    // The same for `name` inside the open folder `directoryFd`.
    static RegularFile openAt(int directoryFd, const std::string& name);

    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The size fstat reported when the file was opened.
    std::uint64_t size() const { return static_cast<std::uint64_t>(status_.st_size); }
    // All that fstat reported when the file was opened (owner, mode, times).
    const struct stat& status() const { return status_; }
    Refusal refusal() const { return refusal_; }
    int error() const { return error_; }
    // Hands the descriptor over; the object is closed afterwards.
    FileDescriptor release() { return std::move(fd_); }

    // The whole file when it is at most `limit` bytes; absent otherwise, with refusal() saying why
    // (tooLarge, readFailed). Reads from the start whatever was read before.
    std::optional<std::string> readAll(std::uint64_t limit);

    // Why a file was not read whole; `error` is errno for cannotOpen and readFailed.
    struct Failure {
        Refusal refusal = Refusal::cannotOpen;
        int error = 0;
    };
    // A whole regular file of at most `limit` bytes, or why it was refused.
    using Contents = Result<std::string, Failure>;
    static Contents read(const std::filesystem::path& file, std::uint64_t limit);

private:
    static RegularFile adopt(int fd, int openError);
    FileDescriptor fd_;
    struct stat status_ {};
    Refusal refusal_ = Refusal::none;
    int error_ = 0;
};

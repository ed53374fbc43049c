/*
 * Serves byte ranges from an open file or from memory, and reports each successful read to the
 * base's counters.
 */
#include "scan/ByteSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileByteSource::FileByteSource(const std::filesystem::path& file) : file_(RegularFile::open(file)) {}

FileByteSource::FileByteSource(RegularFile file) : file_(std::move(file)) {}

std::optional<std::uint64_t> FileByteSource::size()
{
    struct stat info {};
    if (!isOpen() || ::fstat(fd(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> FileByteSource::read(std::uint64_t offset, std::size_t count)
{
    // Offsets beyond INT64_MAX would turn negative as off_t, so they are refused first.
    if (!isOpen() || offset > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // pread may return fewer bytes than asked, so the loop resumes at offset + filled until
        // the range is full or the file ends.
        const ssize_t got = ::pread(fd(), bytes.data() + filled, count - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    // The parameter hides the base's count(), hence `this->`.
    this->count(filled);
    total_.fetch_add(filled, std::memory_order_relaxed);
    return bytes;
}

std::optional<std::string> MemoryByteSource::read(std::uint64_t offset, std::size_t count)
{
    // substr throws for a start past the end; a start exactly at the end gives an empty string.
    if (offset > bytes_.size())
        return std::string();
    std::string bytes = bytes_.substr(static_cast<std::size_t>(offset), count);
    this->count(bytes.size());
    return bytes;
}

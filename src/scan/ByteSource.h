#pragma once
#include "platform/RegularFile.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Random-access reading of a file's bytes with every byte read counted, so that callers can show
// how little of a file they touched.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The total length in bytes; absent when it cannot be determined.
    virtual std::optional<std::uint64_t> size() = 0;
    // Up to `count` bytes from `offset` (fewer at the end of the data); absent on a read failure.
    virtual std::optional<std::string> read(std::uint64_t offset, std::size_t count) = 0;

    std::uint64_t bytesRead() const { return bytesRead_; }
    std::uint64_t readCalls() const { return readCalls_; }

protected:
    void count(std::size_t bytes)
    {
        bytesRead_ += bytes;
        ++readCalls_;
    }

private:
    std::uint64_t bytesRead_ = 0;
    std::uint64_t readCalls_ = 0;
};

// A file opened read-only for the lifetime of the object, through RegularFile: a link, a FIFO, a
// device or a socket is never opened (isOpen() is false), so no read can wait for a writer.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::filesystem::path& file);
    // Reads through a file the caller has opened already (so that it reads what it later copies).
    explicit FileByteSource(RegularFile file);
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool isOpen() const { return file_.isOpen(); }
    int fd() const { return file_.fd(); }
    std::optional<std::uint64_t> size() override;
    std::optional<std::string> read(std::uint64_t offset, std::size_t count) override;

    // Bytes read through every FileByteSource of this process, for diagnostics.
    static std::uint64_t totalBytesRead() { return total_.load(std::memory_order_relaxed); }

private:
    RegularFile file_;
    static inline std::atomic<std::uint64_t> total_{0};
};

// Bytes held in memory, for parsing data that is already loaded.
class MemoryByteSource : public ByteSource {
public:
    explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::optional<std::uint64_t> size() override { return bytes_.size(); }
    std::optional<std::string> read(std::uint64_t offset, std::size_t count) override;

private:
    std::string bytes_;
};

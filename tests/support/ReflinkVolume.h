#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// A small XFS file system with reflink on, on a loop device over a sparse image file, mounted in a
// temporary folder for the life of the object: the real thing a clone copy is made on. Needs root
// and loop devices; when either is missing, `unavailable()` says why and nothing is mounted.
class ReflinkVolume {
public:
    explicit ReflinkVolume(std::uint64_t bytes = std::uint64_t{512} << 20);
    ~ReflinkVolume();
    ReflinkVolume(const ReflinkVolume&) = delete;
    ReflinkVolume& operator=(const ReflinkVolume&) = delete;

    bool mounted() const { return unavailable_.empty(); }
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& path() const { return mountPoint_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return mountPoint_ / relative; }

    // Bytes in use on the file system now (after a sync, so that delayed allocation is counted).
    std::uint64_t usedBytes() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string device_;
    std::string unavailable_;
};

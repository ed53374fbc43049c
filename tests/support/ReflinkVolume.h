#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// A small file system on a loop device over a sparse image file, mounted in a temporary folder for
// the life of the object: by default XFS with reflink on, the real thing a clone copy is made on;
// ext4 for a file system that writes the data of new files late. Needs root and loop devices; when
// either is missing, `unavailable()` says why and nothing is mounted.
class ReflinkVolume {
public:
    enum class Format { xfsReflink, ext4 };

    explicit ReflinkVolume(std::uint64_t bytes = std::uint64_t{512} << 20, Format format = Format::xfsReflink);
    // Mounts a copy of an image `copyImage` took, as the system would after a power cut at that
    // moment: the file system's own journal is replayed, nothing more.
    explicit ReflinkVolume(const std::filesystem::path& imageCopy, Format format);
    ~ReflinkVolume();
    ReflinkVolume(const ReflinkVolume&) = delete;
    ReflinkVolume& operator=(const ReflinkVolume&) = delete;

    bool mounted() const { return unavailable_.empty(); }
    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& path() const { return mountPoint_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return mountPoint_ / relative; }

    // Bytes in use on the file system now (after a sync, so that delayed allocation is counted).
    std::uint64_t usedBytes() const;

    // Copies the image to `to` without syncing first: what the device holds at this moment, and
    // none of what the file system still keeps in memory — a power cut now.
    void copyImage(const std::filesystem::path& to) const;

private:
    bool makeFolder();
    void attachAndMount(Format format, bool formatFirst);

    std::filesystem::path folder_;
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    std::string device_;
    std::string unavailable_;
};

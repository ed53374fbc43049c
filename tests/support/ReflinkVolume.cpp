/*
 * Puts an image file in a temporary folder, attaches it to a loop device and mounts it, formatting
 * it first when the image is new. Setup stops at the first step that reports failure and leaves
 * the reason in `unavailable_`; mounted() merely tests that this string is empty. The destructor
 * undoes the steps in reverse.
 */
#include "support/ReflinkVolume.h"

#include "platform/ToolRunner.h"

#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

bool ReflinkVolume::makeFolder()
{
    if (::geteuid() != 0) {
        unavailable_ = "loop devices need root";
        return false;
    }
    if (!fs::exists("/dev/loop-control")) {
        unavailable_ = "no loop devices (/dev/loop-control is missing)";
        return false;
    }
    char pattern[] = "/tmp/parvela-reflink-XXXXXX";
    if (!::mkdtemp(pattern)) {
        unavailable_ = "cannot make a temporary folder";
        return false;
    }
    folder_ = pattern;
    image_ = folder_ / "volume.img";
    mountPoint_ = folder_ / "mnt";
    fs::create_directories(mountPoint_);
    return true;
}

void ReflinkVolume::attachAndMount(Format format, bool formatFirst)
{
    const ToolResult attached = ToolRunner::run("/usr/sbin/losetup", {"-f", "--show", image_.string()});
    if (!attached.succeeded()) {
        unavailable_ = "losetup could not attach a loop device: " + trimmed(attached.output);
        return;
    }
    // losetup prints the device path with a newline, which must go before the path serves as an
    // argument. Storing it now lets the destructor detach the device even if mkfs or mount fails
    // later.
    device_ = trimmed(attached.output);
    // An image copy already holds a file system, and formatting would wipe it.
    if (formatFirst) {
        const ToolResult made = format == Format::xfsReflink
            ? ToolRunner::run("/usr/sbin/mkfs.xfs", {"-q", "-m", "reflink=1", device_})
            : ToolRunner::run("/usr/sbin/mkfs.ext4", {"-q", "-F", device_});
        if (!made.succeeded()) {
            unavailable_ = "mkfs failed: " + trimmed(made.output);
            return;
        }
    }
    // A copy of an XFS image carries the original's UUID, which XFS refuses twice.
    const std::vector<std::string> options = format == Format::xfsReflink && !formatFirst
        ? std::vector<std::string>{"-o", "nouuid", device_, mountPoint_.string()}
        : std::vector<std::string>{device_, mountPoint_.string()};
    const ToolResult mountedNow = ToolRunner::run("/usr/bin/mount", options);
    if (!mountedNow.succeeded())
        unavailable_ = "mount failed: " + trimmed(mountedNow.output);
}

ReflinkVolume::ReflinkVolume(std::uint64_t bytes, Format format)
{
    if (!makeFolder())
        return;
    std::ofstream(image_).close();
    fs::resize_file(image_, bytes); // sparse: the image costs only what the volume holds
    attachAndMount(format, true);
}

ReflinkVolume::ReflinkVolume(const fs::path& imageCopy, Format format)
{
    if (!makeFolder())
        return;
    // Moves the copy rather than duplicating it, so the caller's path is gone afterwards. A rename
    // cannot cross file systems and throws if asked to.
    fs::rename(imageCopy, image_);
    attachAndMount(format, false);
}

ReflinkVolume::~ReflinkVolume()
{
    // Unmounting comes first: a mounted device stays busy, and remove_all would otherwise descend
    // into the volume.
    if (mounted())
        ToolRunner::run("/usr/bin/umount", {mountPoint_.string()});
    if (!device_.empty())
        ToolRunner::run("/usr/sbin/losetup", {"-d", device_});
    std::error_code ignored;
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

void ReflinkVolume::copyImage(const fs::path& to) const
{
    fs::copy_file(image_, to, fs::copy_options::overwrite_existing);
}

std::uint64_t ReflinkVolume::usedBytes() const
{
    ::sync();
    struct statvfs space {};
    if (::statvfs(mountPoint_.c_str(), &space) != 0)
        return 0;
    // Counts are in units of f_frsize: 1000 blocks with 900 free at 4096 bytes give 409600. A
    // failed statvfs is reported as 0, the same as an empty volume.
    return static_cast<std::uint64_t>(space.f_blocks - space.f_bfree) * space.f_frsize;
}

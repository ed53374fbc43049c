#include "support/ReflinkVolume.h"

#include "platform/ToolRunner.h"

#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

ReflinkVolume::ReflinkVolume(std::uint64_t bytes)
{
    if (::geteuid() != 0) {
        unavailable_ = "loop devices need root";
        return;
    }
    if (!fs::exists("/dev/loop-control")) {
        unavailable_ = "no loop devices (/dev/loop-control is missing)";
        return;
    }
    char pattern[] = "/tmp/parvela-reflink-XXXXXX";
    if (!::mkdtemp(pattern)) {
        unavailable_ = "cannot make a temporary folder";
        return;
    }
    folder_ = pattern;
    image_ = folder_ / "volume.img";
    mountPoint_ = folder_ / "mnt";
    fs::create_directories(mountPoint_);
    std::ofstream(image_).close();
    fs::resize_file(image_, bytes); // sparse: the image costs only what the volume holds

    const ToolResult attached = ToolRunner::run("/usr/sbin/losetup", {"-f", "--show", image_.string()});
    if (!attached.succeeded()) {
        unavailable_ = "losetup could not attach a loop device: " + trimmed(attached.output);
        return;
    }
    device_ = trimmed(attached.output);
    const ToolResult made = ToolRunner::run("/usr/sbin/mkfs.xfs", {"-q", "-m", "reflink=1", device_});
    if (!made.succeeded()) {
        unavailable_ = "mkfs.xfs failed: " + trimmed(made.output);
        return;
    }
    const ToolResult mountedNow = ToolRunner::run("/usr/bin/mount", {device_, mountPoint_.string()});
    if (!mountedNow.succeeded())
        unavailable_ = "mount failed: " + trimmed(mountedNow.output);
}

ReflinkVolume::~ReflinkVolume()
{
    if (mounted())
        ToolRunner::run("/usr/bin/umount", {mountPoint_.string()});
    if (!device_.empty())
        ToolRunner::run("/usr/sbin/losetup", {"-d", device_});
    std::error_code ignored;
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

std::uint64_t ReflinkVolume::usedBytes() const
{
    ::sync();
    struct statvfs space {};
    if (::statvfs(mountPoint_.c_str(), &space) != 0)
        return 0;
    return static_cast<std::uint64_t>(space.f_blocks - space.f_bfree) * space.f_frsize;
}

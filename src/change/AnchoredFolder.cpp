/*
 * Reaches a folder one path component at a time through open descriptors and refuses symbolic
 * links on the way. `open` walks from "/" and then compares device, inode and owner with what was
 * planned. `descend` continues from such a folder and also demands that each step stays on its
 * device. Work done through the resulting descriptor stays with the folder that was checked, even
 * if its path is renamed or replaced later.
 */
#include "change/AnchoredFolder.h"

#include "change/ChangeFailure.h"
#include "platform/AppText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW guards only the last component of a path, so each component is opened separately,
// relative to its parent.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string joined(const std::string& folder, const std::string& name)
{
    // Avoids a double slash at the root: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A failed openat of a folder: a link or a file where a folder was planned is "not as planned";
// anything else is the system's own error.
[[noreturn]] void refuseOpen(int error, const std::string& path, bool english)
{
    if (error == ELOOP || error == ENOTDIR)
        throw ChangeFailure::stopped(notAsPlanned(path, english));
    throw ChangeFailure::system(error, path);
}

} // namespace

std::string AnchoredFolder::child(const std::string& name) const
{
    return joined(path_, name);
}

std::string notAsPlanned(const std::string& path, bool english)
{
    return AppText::choose(english, "Nicht mehr wie geplant, daher nicht geändert: ",
                           "No longer as planned, so nothing was changed: ") +
           path;
}

std::vector<std::string> components(const std::string& relative, bool english)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes the size itself, so an empty text or a trailing slash yields an empty
    // part and is refused: "a/" gives "a", then "".
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            throw ChangeFailure::stopped(notAsPlanned(relative, english));
        parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

AnchoredFolder AnchoredFolder::open(const std::string& path, const Identity& planned, bool english)
{
    if (path.empty() || path.front() != '/')
        throw ChangeFailure::stopped(notAsPlanned(path, english));
    int fd = ::open("/", folderFlags);
    if (fd < 0)
        throw ChangeFailure::system(errno, "/");
    struct stat info {};
    ::fstat(fd, &info);
    AnchoredFolder folder(fd, info.st_dev, "/");
    if (path != "/") {
        // The bundle's own folders may lie on any file system; only below the bundle is one enforced.
        for (const auto& part : components(path.substr(1), english)) {
            const std::string nextPath = joined(folder.path_, part);
            const int next = ::openat(folder.fd(), part.c_str(), folderFlags);
            if (next < 0)
                refuseOpen(errno, nextPath, english);
            folder.enter(next, nextPath);
            ::fstat(next, &info);
            folder.device_ = info.st_dev;
        }
    }
    // The identity is read from the open descriptor, not from the path, so nothing can be swapped
    // between check and use.
    if (::fstat(folder.fd(), &info) != 0 || info.st_dev != planned.device || info.st_ino != planned.inode ||
        info.st_uid != planned.owner)
        throw ChangeFailure::stopped(notAsPlanned(path, english));
    return folder;
}

// Works on a duplicate descriptor, so this folder stays where it is and can serve further
// descents. An empty list gives a second handle on the same folder.
AnchoredFolder AnchoredFolder::descend(const std::vector<std::string>& relative, bool english) const
{
    const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw ChangeFailure::system(errno, path_);
    AnchoredFolder folder(fd, device_, path_);
    for (const auto& part : relative) {
        const std::string nextPath = joined(folder.path_, part);
        const int next = ::openat(folder.fd(), part.c_str(), folderFlags);
        if (next < 0)
            refuseOpen(errno, nextPath, english);
        folder.enter(next, nextPath);
        struct stat info {};
        ::fstat(next, &info);
        if (info.st_dev != device_)
            throw ChangeFailure::stopped(notAsPlanned(nextPath, english));
    }
    return folder;
}

// Descriptor and path change together, so an error names the folder actually held. Call it only
// after the child is open, since that openat needs the previous descriptor.
void AnchoredFolder::enter(int next, const std::string& path)
{
    fd_.reset(next);
    path_ = path;
}

/*
 * Removes a tree depth first with a stack of open folders in place of recursion. The loop in run
 * takes the next entry of the top folder: removeEntry unlinks it or pushes it as a new level, and
 * pop removes a folder from the one above once its entries are used up. Each system call names one
 * entry relative to an open descriptor; the full paths serve only the messages. A folder is listed
 * once, when it is pushed, so something added to it later makes its own removal fail and stops the
 * run.
 */
#include "change/TreeRemoval.h"

#include "change/ChangeFailure.h"
#include "platform/AppText.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Deep trees are removed with at most this many folders open at once; a closed one is reopened
// through ".." of its child and accepted only when it is still the same folder.
constexpr std::size_t maxOpenFolders = 64;

// One folder between the removed one and the place being worked on. While fd is -1 the folder is
// closed to save descriptors, and device and inode are what it is recognised by when it is opened
// again.
struct Level {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name; // in the level above
    std::string path;
    std::vector<std::string> entries;
    std::size_t next = 0;
};


// Holds the descriptors on its stack and closes those still open when a step throws. It keeps only
// a reference to the parent, which must outlive it.
class Removal {
public:
    Removal(const AnchoredFolder& parent, bool english) : parent_(parent), english_(english) {}
    ~Removal()
    {
        for (auto& level : stack_)
            if (level.fd >= 0)
                ::close(level.fd);
    }

    void run(const std::string& name, const Identity* planned)
    {
        push(parent_.fd(), name, parent_.path() + "/" + name, planned);
        while (!stack_.empty()) {
            Level& top = stack_.back();
            if (top.next == top.entries.size()) {
                pop();
                continue;
            }
            // next moves on before the call, because a push inside it can reallocate the stack and
            // leave `top` dangling.
            const std::string entry = top.entries[top.next++];
            removeEntry(top, entry);
        }
    }

private:
    void push(int parentFd, const std::string& name, const std::string& path, const Identity* planned)
    {
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // A link or some other item that is no folder now has this name: the plan no longer
            // fits, and more rights would not help.
            if (errno == ELOOP || errno == ENOTDIR)
                throw ChangeFailure::stopped(notAsPlanned(path, english_));
            throw ChangeFailure::system(errno, path);
        }
        // Pushed before the checks below, so that the destructor closes fd when one of them
        // throws.
        stack_.push_back(Level{fd, 0, 0, name, path, {}, 0});
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            throw ChangeFailure::system(errno, path);
        stack_.back().device = info.st_dev;
        stack_.back().inode = info.st_ino;
        // A mount point shows the device of what is mounted there. The test comes before the
        // entries are listed, so nothing on the other file system is touched.
        if (info.st_dev != parent_.device())
            throw ChangeFailure::stopped(AppText::choose(english_, "Liegt auf einem anderen Dateisystem, daher nicht entfernt: ",
                                                         "Lies on another file system, so it was not removed: ") +
                                         path);
        if (planned && (info.st_ino != planned->inode || info.st_dev != planned->device || info.st_uid != planned->owner))
            throw ChangeFailure::stopped(notAsPlanned(path, english_));
        stack_.back().entries = entriesOf(fd, path);
        limitOpenFolders();
    }

    void limitOpenFolders()
    {
        if (stack_.size() > maxOpenFolders) {
            // With 65 levels, index 65 - 1 - 64 = 0 is closed, with 66 index 1. Closing one per
            // push is enough because the stack grows by one at a time; the level may be closed
            // already when the same depth is reached again.
            Level& oldest = stack_[stack_.size() - 1 - maxOpenFolders];
            if (oldest.fd >= 0) {
                ::close(oldest.fd);
                oldest.fd = -1;
            }
        }
    }

    void removeEntry(Level& folder, const std::string& name)
    {
        const std::string path = folder.path + "/" + name;
        struct stat info {};
        if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the folder was listed, which is the result wanted anyway.
            if (errno == ENOENT)
                return;
            throw ChangeFailure::system(errno, path);
        }
        if (S_ISDIR(info.st_mode)) {
            push(folder.fd, name, path, nullptr); // invalidates `folder`
            return;
        }
        if (::unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT)
            throw ChangeFailure::system(errno, path);
    }

    // The folder on top is empty: remove it from the folder above, reopening that one if needed.
    void pop()
    {
        Level child = std::move(stack_.back());
        stack_.pop_back();
        int parentFd = parent_.fd();
        if (!stack_.empty()) {
            Level& above = stack_.back();
            // The child's descriptor has to be open still, since its ".." is the way back to a
            // level that was closed.
            if (above.fd < 0)
                reopen(above, child.fd);
            parentFd = above.fd;
        }
        ::close(child.fd);
        if (::unlinkat(parentFd, child.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            throw ChangeFailure::system(errno, child.path);
    }

    void reopen(Level& level, int childFd)
    {
        // If the child was moved meanwhile, ".." leads to a different folder, and going on would
        // remove entries there; hence the comparison with the recorded device and inode.
        const int fd = ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_dev != level.device || info.st_ino != level.inode) {
            if (fd >= 0)
                ::close(fd);
            throw ChangeFailure::stopped(notAsPlanned(level.path, english_));
        }
        level.fd = fd;
    }

    const AnchoredFolder& parent_;
    bool english_;
    std::vector<Level> stack_;
};

} // namespace

std::vector<std::string> entriesOf(int fd, const std::string& path)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a second one is
    // opened and `fd` stays usable for the caller.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        throw ChangeFailure::system(error, path);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw ChangeFailure::system(error, path);
    return names;
}

void removeTree(const AnchoredFolder& parent, const std::string& name, const Identity& planned, bool english)
{
    struct stat info {};
    // Only a missing name ends here. After any other failure the open in push meets the item
    // itself and reports what is wrong.
    if (::fstatat(parent.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return;
    Removal(parent, english).run(name, &planned);
}

/*
 * Measures a folder tree by adding the lengths of its regular files. measure opens the root, then
 * walk and descend call each other for every subfolder, all writing into one Tally. Entries are
 * reached through the descriptor of their open parent folder instead of full paths, so renaming a
 * parent during the walk does not lead it elsewhere. An error clears the complete flag and the
 * walk goes on with the next entry.
 */
#include "clean/TrimStorage.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Tally {
    std::int64_t bytes = 0;
    bool complete = true;
};

void addFile(int folder, const char* name, Tally& tally)
{
    struct stat info {};
    // The entry may have changed since it was listed; if it is a link by now, the link itself is
    // examined and adds nothing.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        tally.complete = false;
        return;
    }
    if (S_ISREG(info.st_mode))
        tally.bytes += info.st_size;
}

void walk(int folder, Tally& tally);

void descend(int parent, const char* name, Tally& tally)
{
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place. The parent stays open
    // meanwhile, so each nesting level holds one descriptor.
    const int child = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
        tally.complete = false;
        return;
    }
    walk(child, tally);
}

// Takes ownership of `folder` and closes it. The entry types from the listing spare a stat for
// every folder and link; only regular files (and entries of unknown type) are asked for more.
void walk(int folder, Tally& tally)
{
    // On success the stream owns the descriptor and closedir closes it; until then `folder` is
    // still used to reach the entries. Only on failure must it be closed directly.
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        tally.complete = false;
        return;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only an errno cleared
        // beforehand tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                tally.complete = false;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        switch (entry->d_type) {
        case DT_REG:
            addFile(folder, name, tally);
            break;
        case DT_DIR:
            descend(folder, name, tally);
            break;
        // Some file systems do not report entry types, so the type comes from a stat, which also
        // supplies the length.
        case DT_UNKNOWN: {
            struct stat info {};
            if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                tally.complete = false;
            else if (S_ISREG(info.st_mode))
                tally.bytes += info.st_size;
            else if (S_ISDIR(info.st_mode))
                descend(folder, name, tally);
            break;
        }
        default: // links and special files add nothing
            break;
        }
    }
    ::closedir(listing);
}

} // namespace

TrimStorage TrimStorage::measure(const std::filesystem::path& bundle)
{
    // Opened without O_NOFOLLOW, unlike the folders below it, so a bundle path that is itself a
    // link is measured at its target.
    const int root = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return {0, false};
    Tally tally;
    walk(root, tally);
    return {tally.bytes, tally.complete};
}

#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

// Copies folder trees the way the desktop's file manager does: every regular file is cloned where
// the file system can (ioctl FICLONE: XFS with reflink, btrfs; the clone shares the blocks until
// either side changes), else copied in the kernel (copy_file_range), else read and written. Modes,
// owner and group (where the user may), timestamps and extended attributes are kept; symbolic links
// are copied as links and never followed.
namespace FileCopy {

struct Summary {
    std::uint64_t files = 0;       // regular files copied
    std::uint64_t bytes = 0;       // their logical sizes
    std::uint64_t clonedFiles = 0; // of them, cloned (an empty file counts as cloned)
    bool allCloned() const { return clonedFiles == files; }
};

// Called once, before the first file that cannot be cloned is copied byte by byte; throwing from
// it stops the copy (the caller checks free space here).
using BeforeByteCopy = std::function<void()>;

// Copies the folder `source` (refused when it is a link) into `destination`, which must not exist.
// Throws the operating system's error (std::filesystem::filesystem_error with the path concerned),
// VarnholtError unsupportedItem for an item that is neither folder, regular file nor link (FIFO,
// device, socket: a copy of it would be no copy at all, so the whole copy stops; `item` names it,
// the message is "<item>: unsupported file type"), or whatever `beforeByteCopy` throws. On any
// failure everything written so far is removed again.
Summary copyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const BeforeByteCopy& beforeByteCopy = {});

// The space a copy of `source` takes on a file system with `blockSize`-byte blocks: every regular
// file rounded up to whole blocks, one block per folder and per link. Never fails; unreadable
// parts count as nothing.
std::uint64_t spaceNeeded(const std::filesystem::path& source, std::uint64_t blockSize);

// How a copy made for another owner is written: every item is created anew and belongs to
// `user`:`group`, keeps only the mode bits in `modeMask` and its modification time, and carries no
// extended attribute (so no ACL, not even one inherited from the folder it is made in). Every
// source item must lie on the source folder's file system and belong to `sourceOwner` (any owner
// when that is root), so a copy made with more rights never reads what was merely linked in.
struct Adoption {
    uid_t user = 0;
    gid_t group = 0;
    uid_t sourceOwner = 0;
    mode_t modeMask = 0755;
};

// Copies the folder `name` of the open folder `sourceFolder` into the new folder `destinationName`
// of the open folder `destinationFolder`, as `adoption` says; `source` and `destination` name them
// in messages. Throws as copyTree does, or VarnholtError foreignItem for an item that breaks the
// Adoption's rules, another owner or another file system (`item` names it, the message is
// "<item>: another owner or file system"); what was written then stays, for the caller that made
// the destination's folder to remove.
Summary copyTreeAdopted(int sourceFolder, const std::string& name, int destinationFolder,
                        const std::string& destinationName, const Adoption& adoption,
                        const std::filesystem::path& source, const std::filesystem::path& destination);

// Removes a tree this program wrote, making its folders writable first (a copy keeps read-only
// folders read-only). Never throws; returns false when something stayed.
bool removeTree(const std::filesystem::path& tree);

} // namespace FileCopy

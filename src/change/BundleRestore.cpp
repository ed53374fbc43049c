/*
 * Restores a bundle by building a complete copy in a hidden staging folder beside the destination
 * and then renaming it into place. The source and destination are checked first, the copy must
 * match the expected digest and be written to disk, and the destination is checked once more just
 * before the rename. Until that rename the existing bundle is untouched. Staging is cleaned up on
 * success and failure alike, identified by the identity recorded when it was made.
 */
#include "change/BundleRestore.h"

#include "change/BundleDigest.h"
#include "change/ChangeFailure.h"
#include "change/TreeRemoval.h"
#include "platform/AppText.h"
#include "platform/FileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The infix, the suffix length and the letters are shared by the making and the checking of
// staging names, so both follow a change here.
constexpr const char* stagingInfix = ".restore-";
constexpr std::size_t stagingSuffix = 6;
const std::string stagingLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void requireName(const std::string& name, bool english)
{
    if (components(name, english).size() != 1)
        throw ChangeFailure::stopped(notAsPlanned(name, english));
}

// The entry as it is now, refused unless it is the planned folder on the folder's file system.
struct stat plannedFolder(const AnchoredFolder& folder, const std::string& name, const Identity& planned, bool english)
{
    requireName(name, english);
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw ChangeFailure::system(errno, folder.child(name));
    // Device and inode together identify the folder, and the owner must still agree; a different
    // folder put under the same name is refused.
    if (!S_ISDIR(info.st_mode) || info.st_dev != planned.device || info.st_ino != planned.inode ||
        info.st_uid != planned.owner || info.st_dev != folder.device())
        throw ChangeFailure::stopped(notAsPlanned(folder.child(name), english));
    return info;
}

// Owner and group of the bundle being replaced, or of the folder when none is there (which must
// then stay so).
FileCopy::Adoption newOwner(const RestoreTarget& target, uid_t sourceOwner, bool english)
{
    struct stat info {};
    if (target.current) {
        info = plannedFolder(target.folder, target.name, *target.current, english);
    } else {
        requireName(target.name, english);
        // Only ENOENT proves the name free. A successful lookup means something is there, and any
        // other error leaves it unknown, so both stop the restore.
        if (::fstatat(target.folder.fd(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            throw ChangeFailure::stopped(notAsPlanned(target.folder.child(target.name), english));
        if (::fstat(target.folder.fd(), &info) != 0)
            throw ChangeFailure::system(errno, target.folder.path());
    }
    return {info.st_uid, info.st_gid, sourceOwner, 0755};
}

// The copy failed: the system's refusal keeps its errno (a refusal of the user's rights asks for more).
VarnholtError copyFailure(const std::exception_ptr& failure, bool english)
{
    // Rethrowing lets the handlers sort the failure by type. The one for filesystem_error must
    // stand before std::exception, its base class, or the error number would be lost.
    try {
        std::rethrow_exception(failure);
    } catch (const VarnholtError& item) {
        // An unsupported or foreign item; the copy throws no other numbered error.
        return ChangeFailure::stopped(notAsPlanned(item.item.string(), english));
    } catch (const std::filesystem::filesystem_error& error) {
        return ChangeFailure::system(error.code().value(), error.path1().string());
    } catch (const std::exception& error) {
        return ChangeFailure::stopped(error.what());
    }
}

Identity identityAt(const AnchoredFolder& folder, const std::string& name)
{
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw ChangeFailure::system(errno, folder.child(name));
    return {info.st_dev, info.st_ino, info.st_uid};
}

void build(const RestoreSource& source, const RestoreTarget& target, const FileCopy::Adoption& owner,
           const AnchoredFolder& staging, bool english)
{
    try {
        // The copy already carries its final name inside staging, so the later rename uses the
        // same name on both sides.
        FileCopy::copyTreeAdopted(source.folder.fd(), source.name, staging.fd(), target.name, owner,
                                  source.folder.child(source.name), staging.child(target.name));
    } catch (...) {
        throw copyFailure(std::current_exception(), english);
    }
    // This compares what was actually written with the digest given for the source, so a source
    // that changed during copying is caught before anything is replaced.
    if (bundleDigest(staging, target.name, english) != source.digest)
        throw ChangeFailure::stopped(AppText::choose(english, "Die Sicherung hat sich während der Wiederherstellung geändert: ",
                                                     "The backup changed while it was being restored: ") +
                                     source.folder.child(source.name));
    // On the disk before it replaces anything: a power cut must not leave an app of empty files.
    if (::syncfs(staging.fd()) != 0)
        throw ChangeFailure::system(errno, staging.path());
}

void exchange(const RestoreTarget& target, const AnchoredFolder& staging, bool english)
{
    // Checked again right before: the owner taken was that of the bundle still there.
    newOwner(target, 0, english);
    // With a bundle in place the two swap, and the old one ends up in staging; without one, the
    // call fails if the name has been taken meanwhile.
    const unsigned flags = target.current ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(staging.fd(), target.name.c_str(), target.folder.fd(), target.name.c_str(), flags) != 0)
        throw ChangeFailure::system(errno, target.folder.child(target.name));
}

} // namespace

std::string stagingName(const std::string& name)
{
    std::random_device random;
    // Both bounds are inclusive, hence the minus 1: 62 letters give positions 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, stagingLetters.size() - 1);
    std::string staging = "." + name + stagingInfix;
    for (std::size_t i = 0; i < stagingSuffix; ++i)
        staging += stagingLetters[pick(random)];
    return staging;
}

bool isStagingName(const std::string& staging, const std::string& name)
{
    const std::string head = "." + name + stagingInfix;
    // For Foo.app the head .Foo.app.restore- has 17 characters, so the whole must have 23, and
    // those at positions 17 to 22 must come from the letters above. The size test also rules out
    // an empty suffix, which the letter search alone would accept.
    return staging.size() == head.size() + stagingSuffix && staging.starts_with(head) &&
           staging.find_first_not_of(stagingLetters, head.size()) == std::string::npos;
}

std::string restoreBundle(const RestoreSource& source, const RestoreTarget& target, bool english)
{
    requireName(target.name, english);
    // Staging is removed with everything in it later, so only a name of the agreed form is
    // accepted.
    if (!isStagingName(target.staging, target.name))
        throw ChangeFailure::stopped(notAsPlanned(target.folder.child(target.staging), english));
    plannedFolder(source.folder, source.name, source.identity, english);
    const FileCopy::Adoption owner = newOwner(target, source.identity.owner, english);
    // Mode 0700 keeps other users out of the unfinished copy, and mkdirat fails when the name
    // exists, so an older folder is never reused.
    if (::mkdirat(target.folder.fd(), target.staging.c_str(), 0700) != 0)
        throw ChangeFailure::system(errno, target.folder.child(target.staging));
    // Recorded before anything is built, because both the check below and each removal need to
    // recognise this very folder.
    const Identity made = identityAt(target.folder, target.staging);
    try {
        const AnchoredFolder staging = target.folder.descend({target.staging}, english);
        struct stat opened {};
        // The name was looked up again to open the folder, so the descriptor must show the inode
        // just made and belong to the user this process acts as.
        if (::fstat(staging.fd(), &opened) != 0 || opened.st_ino != made.inode || opened.st_uid != ::geteuid())
            throw ChangeFailure::stopped(notAsPlanned(staging.path(), english));
        build(source, target, owner, staging, english);
        exchange(target, staging, english);
    } catch (...) {
        try {
            removeTree(target.folder, target.staging, made, english);
        } catch (const VarnholtError&) {
            // The failure that stopped the restore is the one to report; the folder is hidden and named.
        }
        // The inner handler has finished by now, so this passes on the original failure and not
        // one from the clean-up.
        throw;
    }
    // The restored bundle is in place by now, so a failed clean-up is no failed restore: its
    // message is returned instead of thrown. After an exchange, this step is what deletes the
    // replaced bundle.
    try {
        removeTree(target.folder, target.staging, made, english);
    } catch (const VarnholtError& failure) {
        return failure.message;
    }
    return {};
}

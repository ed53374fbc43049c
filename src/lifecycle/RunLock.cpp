/*
 * Takes the locks that keep two runs off the same bundles: an exclusive flock on a file in the
 * journal folder first, then one on each bundle folder that can be opened. The open descriptors
 * carry the locks and the returned RunLock owns them, so a run must keep that object until its
 * last change.
 */
#include "lifecycle/RunLock.h"

#include "platform/AppText.h"
#include "platform/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// True when the lock was taken; false when another holds it. Throws the system's other errors.
bool lockWithoutWaiting(int fd, const fs::path& path)
{
    // Only a call cut short by a signal is repeated; with LOCK_NB a lock held elsewhere fails with
    // EWOULDBLOCK, the one failure reported as false.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            throw osError(errno, path);
    }
    return true;
}

FileDescriptor userLock(const fs::path& journals, bool english)
{
    fs::create_directories(journals.parent_path());
    // Only this last folder is made with mode 0700; one that already exists keeps the mode it has.
    if (::mkdir(journals.c_str(), 0700) != 0 && errno != EEXIST)
        throw osError(errno, journals);
    const fs::path path = RunLock::pathIn(journals);
    // A file left by an earlier run does no harm, as only the flock on it counts. O_CLOEXEC keeps
    // a started program from inheriting the descriptor and with it the lock.
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        throw osError(errno, path);
    if (!lockWithoutWaiting(fd.get(), path))
        throw VarnholtError(VarnholtCode::runBusy, RunLock::userBusyMessage(english));
    return fd;
}

} // namespace

fs::path RunLock::pathIn(const fs::path& journals)
{
    return journals / "run.lock";
}

RunLock RunLock::acquire(const std::optional<fs::path>& journals, const std::vector<fs::path>& bundles, bool english)
{
    RunLock lock;
    if (journals)
        lock.user_ = userLock(*journals, english);
    for (const auto& bundle : bundles) {
        // flock belongs to the open file, not to the process: a folder listed twice would be
        // opened twice and be refused as busy.
        FileDescriptor fd(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid())
            continue;
        // Throwing here destroys `lock`, which closes the descriptors gathered so far and so
        // releases the user's lock too.
        if (!lockWithoutWaiting(fd.get(), bundle))
            throw VarnholtError(VarnholtCode::runBusy, bundleBusyMessage(bundle, english));
        lock.bundles_.push_back(std::move(fd));
    }
    return lock;
}

RunLock RunLock::forRun(const std::optional<fs::path>& journals, const std::vector<fs::path>& bundles, bool english)
{
    try {
        return acquire(journals, bundles, english);
    } catch (const fs::filesystem_error&) {
        return acquire(std::nullopt, bundles, english);
    }
}

std::string RunLock::userBusyMessage(bool english)
{
    return AppText::choose(english,
                           "Eine andere Bereinigung oder Wiederherstellung läuft bereits; es wurde nichts geändert. "
                           "Bitte warte, bis sie beendet ist.",
                           "Another cleanup or restore is already running; nothing was changed. "
                           "Please wait until it has finished.");
}

std::string RunLock::bundleBusyMessage(const fs::path& bundle, bool english)
{
    const std::string name = bundle.filename().string();
    return AppText::choose(english,
                           "„" + name + "“ wird gerade von einer anderen Bereinigung oder Wiederherstellung geändert "
                           "(auch eines anderen Benutzers); es wurde nichts geändert.",
                           "“" + name + "” is being changed by another cleanup or restore (perhaps another user's); "
                           "nothing was changed.");
}

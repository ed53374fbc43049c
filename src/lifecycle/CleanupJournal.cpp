/*
 * Turns a run's Record into a property list on disk and back, and cleans up after runs that never
 * reached their end. A run calls create() once and write() as it goes; both serialize through
 * text(), whose keys read() must match. At the next start settleCutOffRuns() takes the run lock,
 * lets tidy() remove the leftovers of each journal, and then builds the notice through leftover()
 * and leftovers(). Removal works from what the journal names, so an item must be recorded on disk
 * before it is made. Journals that still name an unfinished bundle stay until dismiss().
 */
#include "lifecycle/CleanupJournal.h"

#include "clean/BundleBackup.h"
#include "lifecycle/RunLock.h"
#include "platform/AtomicFile.h"
#include "platform/BWKProduct.h"
#include "platform/Errors.h"
#include "platform/FileCopy.h"
#include "platform/FileDescriptor.h"
#include "platform/PropertyList.h"
#include "platform/UtcStamp.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CleanupJournal {
namespace {

// text() writes this number and read() accepts 1 up to it, so raising it obliges read() to keep
// handling the older forms, as it does for "begun".
constexpr std::int64_t formatVersion = 3;
// With these flags an open fails on a symbolic link in the last component and on anything that is
// no folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Paths as data: their exact bytes, whatever the encoding of the names.
template <typename Paths>
PropertyList::Builder pathArray(const Paths& paths)
{
    auto array = PropertyList::Builder::array();
    for (const fs::path& path : paths)
        array.appendData(path.native());
    return array;
}

// Empty data counts as no path, so it can never reach the removal code as one.
std::optional<fs::path> pathOf(const PropertyList::Value& item)
{
    const auto bytes = item.data();
    if (!bytes || bytes->empty())
        return std::nullopt;
    return fs::path(*bytes);
}

// An unreadable item is skipped and the others keep their order; one bad entry does not cost the
// whole journal.
std::vector<fs::path> readPaths(const PropertyList& dictionary, const char* key)
{
    std::vector<fs::path> paths;
    for (const auto& item : dictionary.array(key))
        if (auto path = pathOf(item))
            paths.push_back(std::move(*path));
    return paths;
}

// The cast maps a negative integer to the unsigned value with the same 64 bits, so -1 becomes
// 18446744073709551615. A missing number becomes 0.
std::uint64_t unsignedOf(const PropertyList& dictionary, const char* key)
{
    return static_cast<std::uint64_t>(dictionary.integer(key).value_or(0));
}

// These words are part of the file format: readRemnants() compares against the same spelling, so
// renaming one makes existing journals lose their remnants.
const char* kindName(Remnant::Kind kind)
{
    switch (kind) {
    case Remnant::Kind::unfinishedBackup:
        return "unfinishedBackup";
    case Remnant::Kind::ownFolder:
        return "ownFolder";
    case Remnant::Kind::temporary:
        break;
    }
    return "temporary";
}

PropertyList::Builder remnantArray(const std::vector<Remnant>& remnants)
{
    auto array = PropertyList::Builder::array();
    for (const auto& remnant : remnants) {
        auto entry = PropertyList::Builder::dictionary();
        entry.setString("kind", kindName(remnant.kind));
        entry.setData("path", remnant.path.native());
        // Only a temporary is matched by identity when it is removed; the other kinds carry zeros
        // in memory and get no numbers in the file.
        if (remnant.kind == Remnant::Kind::temporary) {
            entry.setInteger("device", remnant.device);
            entry.setInteger("inode", remnant.inode);
        }
        array.append(std::move(entry));
    }
    return array;
}

std::vector<Remnant> readRemnants(const PropertyList& dictionary)
{
    std::vector<Remnant> remnants;
    for (const auto& item : dictionary.array("remnants")) {
        const auto entry = item.dictionary();
        if (!entry)
            continue;
        const auto path = pathOf(entry->value("path"));
        const auto name = entry->string("kind");
        if (!path || !name)
            continue;
        // An entry of another kind is dropped, so its item stays on disk: without a known kind
        // there is no rule for when it may be removed.
        if (*name == "unfinishedBackup")
            remnants.push_back({Remnant::Kind::unfinishedBackup, *path, 0, 0});
        else if (*name == "ownFolder")
            remnants.push_back({Remnant::Kind::ownFolder, *path, 0, 0});
        else if (*name == "temporary")
            remnants.push_back({Remnant::Kind::temporary, *path, unsignedOf(*entry, "device"), unsignedOf(*entry, "inode")});
    }
    return remnants;
}

PropertyList::Builder backupBundleArray(const std::map<fs::path, fs::path>& owners)
{
    auto array = PropertyList::Builder::array();
    for (const auto& [backup, bundle] : owners) {
        auto entry = PropertyList::Builder::dictionary();
        entry.setData("backup", backup.native());
        entry.setData("bundle", bundle.native());
        array.append(std::move(entry));
    }
    return array;
}

// An entry lacking either path is skipped, and a later entry for the same backup replaces the
// earlier one. A backup left without an owner here counts as changing in leftover().
std::map<fs::path, fs::path> readBackupBundles(const PropertyList& dictionary)
{
    std::map<fs::path, fs::path> owners;
    for (const auto& item : dictionary.array("backupBundles")) {
        const auto entry = item.dictionary();
        if (!entry)
            continue;
        const auto backup = pathOf(entry->value("backup"));
        const auto bundle = pathOf(entry->value("bundle"));
        if (backup && bundle)
            owners[*backup] = *bundle;
    }
    return owners;
}

std::string text(const Record& record)
{
    auto root = PropertyList::Builder::dictionary();
    root.setInteger("format", formatVersion);
    root.setString("kind", record.kind);
    root.setString("started", UtcStamp::format(record.started));
    root.set("bundles", pathArray(record.bundles));
    root.set("finished", pathArray(record.finished));
    root.set("begun", pathArray(record.begun));
    root.set("backups", pathArray(record.backups));
    root.set("backupBundles", backupBundleArray(record.backupBundles));
    auto commands = PropertyList::Builder::array();
    // Stored as data, like the paths, so a command holding bytes that are not valid text survives
    // unchanged.
    for (const auto& command : record.commands)
        commands.appendData(command);
    root.set("commands", std::move(commands));
    root.set("remnants", remnantArray(record.remnants));
    root.setBoolean("tidied", record.tidied);
    return root.xml();
}

// The journals name the user's applications and backups: for the user's eyes only.
void makePrivateFolder(const fs::path& folder)
{
    // An existing folder keeps the permissions it has. Only the last folder is made with mode
    // 0700; missing parents get the ordinary ones. EEXIST is accepted because another process may
    // make the folder between the check and the mkdir.
    if (fs::exists(folder))
        return;
    fs::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw osError(errno, folder);
}

std::optional<fs::path> dataHome()
{
    // A relative value is passed over like an unset one: with XDG_DATA_HOME=data and HOME=/home/u
    // the result is /home/u/.local/share. Otherwise the folder would depend on the working
    // directory.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "share";
    return std::nullopt;
}

bool isThinningTemporary(const char* name)
{
    // The whole name must match, with upper-case hexadecimal digits in groups of 8, 4, 4, 4 and
    // 12; a lower-case digit or a suffix makes it somebody else's file. The expression is compiled
    // once, as this runs for each regular file of a bundle.
    static const std::regex temporary("\\.vh-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(name, temporary);
}

// Removes the thinning's temporaries below the open folder `folder`, never leaving it through a link.
void removeThinningTemporaries(int folder, std::size_t depth)
{
    // The listing takes over the descriptor it is given and closes it at the end, so it gets one
    // of its own; `folder` stays open for the calls below and remains the caller's to close.
    const int own = ::openat(folder, ".", folderFlags);
    if (own < 0)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(own), ::closedir);
    // When fdopendir fails, the descriptor has not been taken over and must be closed here.
    if (!listing) {
        ::close(own);
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The entry itself is examined, not a link's target. A symbolic link is then neither a
        // regular file nor a folder, and both branches below leave it alone.
        struct stat info {};
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(info.st_mode) && isThinningTemporary(name)) {
            ::unlinkat(folder, name, 0);
        } else if (S_ISDIR(info.st_mode) && depth < PATH_MAX / 2) {
            // Opening with O_NOFOLLOW relative to the parent fails if the folder was swapped for a
            // link since the fstatat. The depth limit bounds the recursion, which keeps
            // descriptors open at each level; a path of PATH_MAX bytes has room for about half as
            // many one-letter names with their slashes.
            FileDescriptor child(::openat(folder, name, folderFlags));
            if (child.valid())
                removeThinningTemporaries(child.get(), depth + 1);
        }
    }
}

void removeRemnant(const Remnant& remnant)
{
    std::error_code error;
    // Looks at the item without following a link. One that is already gone is the normal case
    // after a run that removed it but did not get to rewrite its journal.
    const fs::file_status status = fs::symlink_status(remnant.path, error);
    if (error || !fs::exists(status))
        return;
    if (remnant.kind == Remnant::Kind::unfinishedBackup) {
        // A backup whose manifest was written is whole: the user's, whatever the run did after.
        if (fs::is_directory(status) && !fs::exists(fs::symlink_status(remnant.path / BundleBackup::manifestName, error)))
            FileCopy::removeTree(remnant.path);
        return;
    }
    struct stat info {};
    if (::lstat(remnant.path.c_str(), &info) != 0)
        return;
    // No identity was recorded for this kind, so type and owner must do instead: a link, a file or
    // another user's folder at that path stays.
    if (remnant.kind == Remnant::Kind::ownFolder) {
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            FileCopy::removeTree(remnant.path);
        return;
    }
    // Both numbers must match, since an inode number is unique only within its device. If inode
    // 812 was recorded and the path now leads to inode 900, something else has taken the name and
    // is kept.
    if (info.st_dev != remnant.device || info.st_ino != remnant.inode)
        return;
    if (S_ISDIR(info.st_mode))
        FileCopy::removeTree(remnant.path);
    else
        ::unlink(remnant.path.c_str());
}

} // namespace

// Changes the record in memory only; the claim protects nothing until the caller has passed the
// record to write().
void Record::backupClaimed(const fs::path& folder)
{
    remnants.push_back({Remnant::Kind::unfinishedBackup, folder, 0, 0});
}

void Record::backupMade(const fs::path& folder, const fs::path& bundle)
{
    // The whole Remnant is compared, so this must spell the entry exactly as backupClaimed() made
    // it, zeros included, or the finished backup would stay listed as unfinished.
    std::erase(remnants, Remnant{Remnant::Kind::unfinishedBackup, folder, 0, 0});
    backups.push_back(folder);
    if (!bundle.empty())
        backupBundles[folder] = bundle;
}

std::optional<fs::path> dataFolder()
{
    const auto base = dataHome();
    if (!base)
        return std::nullopt;
    return *base / BWKProduct::name;
}

std::optional<fs::path> defaultFolder()
{
    const auto data = dataFolder();
    if (!data)
        return std::nullopt;
    return *data / "journals";
}

fs::path create(const fs::path& folder, const Record& record)
{
    // The outer folder comes first: makePrivateFolder() gives missing parents ordinary
    // permissions, so the second call alone would leave the data folder open to others.
    makePrivateFolder(folder.parent_path());
    makePrivateFolder(folder);
    // The UUID keeps two runs of the same kind started in the same second apart.
    const fs::path journal =
        folder / (record.kind + "-" + UtcStamp::format(record.started, '-') + "-" + Uuid::make() + ".plist");
    // Claimed first, so no other run's journal is ever replaced by this one.
    FileDescriptor claimed(::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!claimed.valid())
        throw osError(errno, journal);
    // Closing the descriptor leaves the empty file in place, which holds the name until write()
    // replaces it.
    claimed.reset();
    // If the first write fails, the empty claim is removed, or it would stay in the folder and be
    // listed by journals() at every start.
    try {
        write(journal, record);
    } catch (...) {
        ::unlink(journal.c_str());
        throw;
    }
    return journal;
}

void write(const fs::path& journal, const Record& record)
{
    makePrivateFolder(journal.parent_path());
    AtomicFile::write(journal, text(record));
}

std::optional<Record> read(const fs::path& journal)
{
    const auto list = PropertyList::readDictionary(journal);
    if (!list)
        return std::nullopt;
    // A number above formatVersion is refused rather than half understood, so tidy() leaves such a
    // journal and the items it names untouched.
    const auto format = list->integer("format");
    if (!format || *format < 1 || *format > formatVersion)
        return std::nullopt;
    const auto stamp = list->string("started");
    const auto started = stamp ? UtcStamp::parse(*stamp) : std::nullopt;
    if (!started)
        return std::nullopt;
    Record record;
    record.kind = list->string("kind").value_or("cleanup");
    record.started = *started;
    record.bundles = readPaths(*list, "bundles");
    for (auto& path : readPaths(*list, "finished"))
        record.finished.insert(std::move(path));
    if (*format < 3) {
        // Written before the journal told where the run was: any bundle not finished may have changed.
        record.begun.insert(record.bundles.begin(), record.bundles.end());
    } else {
        for (auto& path : readPaths(*list, "begun"))
            record.begun.insert(std::move(path));
    }
    record.backups = readPaths(*list, "backups");
    record.backupBundles = readBackupBundles(*list);
    // Commands are stored as data just as paths are, so the path reader serves here too; the path
    // is only a carrier for the bytes, and an empty command is dropped.
    for (const auto& command : readPaths(*list, "commands"))
        record.commands.push_back(command.string());
    record.remnants = readRemnants(*list);
    record.tidied = list->boolean("tidied").value_or(false);
    return record;
}

std::vector<fs::path> journals(const fs::path& folder)
{
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code error;
    // With the error code given, a missing folder yields an empty range instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".plist" && entry.is_regular_file(error))
            found.emplace_back(entry.last_write_time(error), entry.path());
    }
    // Pairs sort by time and then by path, so equal times still give a fixed order. The time is
    // that of the last write, not the run's start.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& [time, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

std::optional<Leftover> leftover(const fs::path& journal)
{
    const auto record = read(journal);
    if (!record)
        return std::nullopt;
    Leftover left;
    left.backups = record->backups;
    left.started = record->started;
    // Finished is tested first, as a finished bundle is normally in `begun` too. With bundles A,
    // B, C, finished {A} and begun {A, B}: A goes to `finished`, B to `changing`, C to
    // `untouched`, and `bundles` holds B and C.
    for (const auto& bundle : record->bundles) {
        if (record->finished.contains(bundle)) {
            left.finished.push_back(bundle);
            continue;
        }
        left.bundles.push_back(bundle);
        (record->begun.contains(bundle) ? left.changing : left.untouched).push_back(bundle);
    }
    for (const auto& backup : record->backups) {
        const auto owner = record->backupBundles.find(backup);
        if (owner == record->backupBundles.end() ||
            (record->begun.contains(owner->second) && !record->finished.contains(owner->second)))
            left.changingBackups.push_back(backup);
    }
    return left;
}

std::optional<Leftover> leftovers(const fs::path& folder)
{
    std::optional<Leftover> all;
    for (const auto& journal : journals(folder)) {
        const auto left = leftover(journal);
        // A journal whose bundles all finished adds nothing, not even its backups.
        if (!left || left->bundles.empty())
            continue;
        if (!all) {
            all = left;
            continue;
        }
        const auto append = [](std::vector<fs::path>& to, const std::vector<fs::path>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        // Lists are joined as they are: a bundle cut off in two runs appears twice.
        append(all->bundles, left->bundles);
        append(all->backups, left->backups);
        append(all->changing, left->changing);
        append(all->untouched, left->untouched);
        append(all->finished, left->finished);
        append(all->changingBackups, left->changingBackups);
        all->started = std::min(all->started, left->started);
    }
    return all;
}

void tidy(const fs::path& journal)
{
    auto record = read(journal);
    if (!record || record->tidied)
        return;
    // Removal comes before the journal is rewritten. Should this start be cut off as well, the
    // journal still names the remnants and the next start tries again.
    for (const auto& remnant : record->remnants)
        removeRemnant(remnant);
    for (const auto& bundle : record->bundles) {
        if (record->finished.contains(bundle))
            continue;
        // A bundle that has vanished or is now a link does not open and is passed over.
        FileDescriptor folder(::open(bundle.c_str(), folderFlags));
        if (folder.valid())
            removeThinningTemporaries(folder.get(), 0);
    }
    // An unfinished bundle keeps the journal alive for the notice. With none, including a journal
    // that names no bundles at all, there is nothing to tell and it is removed.
    const bool cutOff = std::any_of(record->bundles.begin(), record->bundles.end(),
                                    [&](const fs::path& bundle) { return !record->finished.contains(bundle); });
    if (!cutOff) {
        dismiss(journal);
        return;
    }
    record->remnants.clear();
    record->tidied = true;
    try {
        write(journal, *record);
    } catch (const fs::filesystem_error&) {
        // What it named is gone; a journal that still names it only makes the next start look again.
    }
}

std::optional<CutOff> settleCutOffRuns(const fs::path& journals)
{
    try {
        // The lock is held until the try block is left, so the tidying and the reading of what
        // remains happen under the same lock.
        const RunLock lock = RunLock::acquire(journals, {}, true);
        for (const auto& journal : CleanupJournal::journals(journals))
            tidy(journal);
        std::vector<fs::path> cutOff;
        // The folder is listed again because tidy() may have removed journals. The condition is
        // the one leftovers() applies, so the paths returned are those of the journals merged into
        // the notice.
        for (const auto& journal : CleanupJournal::journals(journals))
            if (const auto left = leftover(journal); left && !left->bundles.empty())
                cutOff.push_back(journal);
        if (const auto left = leftovers(journals))
            return CutOff{*left, cutOff};
    } catch (const VarnholtError&) {
        // Another run is live (runBusy): nothing is told or tidied now.
    } catch (const fs::filesystem_error&) {
        // There is no folder for the lock: nothing is told or tidied now.
    }
    return std::nullopt;
}

void dismiss(const fs::path& journal)
{
    ::unlink(journal.c_str());
}

} // namespace CleanupJournal

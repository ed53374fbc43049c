/*
 * Finds the backups in a root folder, describes them and deletes them. recognise judges one
 * folder: if it has a manifest only that counts, otherwise its name does, and a folder that fits
 * neither is passed over by list and refused by read. remove first renames a backup to a hidden
 * name and then deletes it there; list skips hidden names, so a half-deleted backup no longer
 * shows up, and tidy clears away what an interrupted removal left.
 */
#include "clean/BackupCatalog.h"

#include "clean/BundleBackup.h"
#include "clean/TrimStorage.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/UtcStamp.h"
#include "platform/FileCopy.h"
#include "platform/PropertyList.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace BackupCatalog {
namespace {

// "2025-03-14T09:26:53Z" (manifest) or "2025-03-14T09-26-53Z" (folder name): `separator` is ':' or '-'.
std::optional<std::chrono::system_clock::time_point> parseStamp(const std::string& text, char separator)
{
    return UtcStamp::parse(text, separator);
}

bool isRealFolder(const fs::path& path)
{
    // lstat looks at the item itself, so a link to a folder does not count, nor does a missing
    // item.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A name that stays inside its folder.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string withoutAppSuffix(const std::string& name)
{
    // "Notes.app" becomes "Notes", but a bare ".app" is kept, as nothing would be left of it.
    return name.size() > 4 && name.ends_with(".app") ? name.substr(0, name.size() - 4) : name;
}

// The manifest's origin: the exact bytes when the path was not valid UTF-8, else the text.
fs::path originOf(const PropertyList& manifest)
{
    if (const auto bytes = manifest.data("originBytes"); bytes && !bytes->empty())
        return fs::path(*bytes);
    return fs::path(manifest.string("origin").value_or(""));
}

std::optional<Entry> fromManifest(const fs::path& folder)
{
    const auto manifest = PropertyList::readDictionary(folder / BundleBackup::manifestName);
    // An unreadable manifest or another format rules the folder out altogether; its name is not
    // tried instead.
    if (!manifest || manifest->integer("format") != 1)
        return std::nullopt;
    const auto bundle = manifest->string("bundle");
    const auto created = parseStamp(manifest->string("created").value_or(""), ':');
    // The bundle's name comes from the manifest and is joined to the folder, so it must be a
    // single component: "../x" would point outside the backup.
    if (!bundle || !isPlainName(*bundle) || !created || !isRealFolder(folder / *bundle))
        return std::nullopt;
    Entry entry;
    entry.folder = folder;
    entry.copy = folder / *bundle;
    entry.origin = originOf(*manifest);
    entry.name = manifest->string("name").value_or(withoutAppSuffix(*bundle));
    entry.created = *created;
    entry.bundleIdentifier = manifest->string("bundleIdentifier");
    entry.version = manifest->string("version");
    entry.manifest = true;
    entry.cloned = manifest->boolean("cloned").value_or(false);
    // A negative count is not taken over: cast to the unsigned type, -1 would become 2^64 - 1.
    if (const auto bytes = manifest->integer("bytes"); bytes && *bytes >= 0)
        entry.contentBytes = static_cast<std::uint64_t>(*bytes);
    return entry;
}

// "<Name.app>-<stamp>" or "<Name.app>-<stamp>-<n>", holding Contents directly.
std::optional<Entry> fromFolderName(const fs::path& folder)
{
    // "Notes.app-2025-03-14T09-26-53Z-2" splits into "Notes.app", the stamp and "-2"; the last
    // group only has to be allowed for and is not read.
    static const std::regex pattern(R"(^(.+\.app)-(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ)(-[0-9]+)?$)");
    const std::string name = folder.filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, pattern) || !isRealFolder(folder / "Contents"))
        return std::nullopt;
    const auto created = parseStamp(match[2].str(), '-');
    if (!created)
        return std::nullopt;
    Entry entry;
    entry.folder = folder;
    // Here the folder is itself the bundle. Its name does not tell where it came from, so origin
    // stays empty and recognise sets no place.
    entry.copy = folder;
    entry.name = withoutAppSuffix(match[1].str());
    entry.created = *created;
    // Without a readable Info.plist the backup still counts, only without identifier and version.
    if (const auto info = PropertyList::readDictionary(folder / "Contents" / "Info.plist")) {
        entry.bundleIdentifier = info->string("CFBundleIdentifier");
        entry.version = info->string("CFBundleShortVersionString");
    }
    return entry;
}

constexpr const char* removingSuffix = ".removing";

fs::path removingName(const fs::path& folder)
{
    // "/B/Notes.app-X" becomes "/B/.Notes.app-X.removing". The same parent lets a plain rename do,
    // the dot hides it from list, and the suffix is what tidy looks for.
    return folder.parent_path() / ("." + folder.filename().string() + removingSuffix);
}

std::optional<Entry> recognise(const fs::path& folder)
{
    if (!isRealFolder(folder))
        return std::nullopt;
    // symlink_status does not follow links, so even a dangling link with the manifest's name sends
    // the folder to fromManifest, where it fails.
    auto entry = fs::exists(fs::symlink_status(folder / BundleBackup::manifestName)) ? fromManifest(folder)
                                                                                     : fromFolderName(folder);
    if (entry) {
        // Measured on the copy as it is now, whereas contentBytes is what the manifest recorded.
        // This makes listing cost a measurement for each backup.
        entry->bytes = static_cast<std::uint64_t>(TrimStorage::measure(entry->copy).bytes);
        if (!entry->origin.empty())
            entry->place = PathPolicy::canonical(entry->origin);
    }
    return entry;
}

} // namespace

std::vector<Entry> list(const fs::path& root)
{
    std::vector<Entry> entries;
    std::error_code error;
    // When root is missing or cannot be opened, `error` is set and the loop has no items, so the
    // result is an empty list and no exception.
    for (const auto& item : fs::directory_iterator(root, fs::directory_options::skip_permission_denied, error)) {
        if (item.path().filename().string().starts_with("."))
            continue;
        if (auto entry = recognise(item.path()))
            entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Newest first. Backups of the same second are ordered by folder name, descending, so
        // "...53Z-2" comes before "...53Z".
        return a.created != b.created ? a.created > b.created : a.folder.filename() > b.folder.filename();
    });
    return entries;
}

Entry read(const fs::path& folder, bool english)
{
    if (auto entry = recognise(folder))
        return std::move(*entry);
    throw VarnholtError(VarnholtCode::notABackup, AppText::choose(english, "Keine Sicherung von parVELA: " + folder.string(),
                                                                  "Not a parVELA backup: " + folder.string()));
}

std::vector<Entry> olderThan(const std::vector<Entry>& entries, std::chrono::system_clock::time_point now, int days)
{
    // A day is 24 hours here, not a calendar day. With 30 days, an entry made exactly 720 hours
    // ago is not yet older.
    const auto limit = now - std::chrono::hours(24) * days;
    std::vector<Entry> older;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(older),
                 [&](const Entry& entry) { return entry.created < limit; });
    return older;
}

std::uint64_t totalBytes(const std::vector<Entry>& entries)
{
    std::uint64_t total = 0;
    for (const Entry& entry : entries)
        total += entry.bytes;
    return total;
}

void remove(const Entry& entry, bool english, const std::function<void(const fs::path& hidden)>& hiding)
{
    // A backup already gone, or replaced by a link, ends the call without an error and without
    // calling `hiding`.
    if (!isRealFolder(entry.folder))
        return;
    const fs::path hidden = removingName(entry.folder);
    // Must come before the rename, which fails when a folder that is not empty has the hidden
    // name.
    FileCopy::removeTree(hidden); // what an earlier removal of it left
    // Called while the backup is still whole under its own name, so an exception from it leaves
    // the backup as it was.
    if (hiding)
        hiding(hidden);
    const bool renamed = ::rename(entry.folder.c_str(), hidden.c_str()) == 0;
    // errno is looked at only when the rename failed; ENOENT then means that the backup vanished
    // meanwhile, which counts as removed.
    if (renamed ? FileCopy::removeTree(hidden) : errno == ENOENT)
        return;
    // After the rename the remains lie under the hidden name, so that is the path the message has
    // to give.
    const fs::path& left = renamed ? hidden : entry.folder;
    throw VarnholtError(VarnholtCode::backupNotRemoved,
                        AppText::choose(english, "Sicherung nicht vollständig gelöscht: " + left.string(),
                                        "The backup could not be deleted completely: " + left.string()));
}

void tidy(const fs::path& root)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(root, fs::directory_options::skip_permission_denied, error)) {
        const std::string name = item.path().filename().string();
        // Dot, suffix and a real folder are required together, so other hidden items in root are
        // left alone.
        if (name.starts_with(".") && name.ends_with(removingSuffix) && isRealFolder(item.path()))
            FileCopy::removeTree(item.path());
    }
}

} // namespace BackupCatalog

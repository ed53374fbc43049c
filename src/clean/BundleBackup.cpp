/*
 * Copies an app bundle into a newly made folder and writes a manifest next to the copy. `make`
 * runs the whole sequence: choose the root, claim a folder name, copy, flush the copy to disk,
 * write the manifest, flush the folder above. The order matters, since the manifest vouches for a
 * copy that must already be complete. A failure while copying or later removes the claimed folder
 * and reaches the caller as an exception.
 */
#include "clean/BundleBackup.h"

#include "platform/AppText.h"
#include "platform/AtomicFile.h"
#include "platform/ByteCount.h"
#include "platform/DiskSync.h"
#include "platform/Errors.h"
#include "platform/FileCopy.h"
#include "platform/PropertyList.h"
#include "platform/Utf8.h"
#include "platform/UtcStamp.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BundleBackup {
namespace {

// Enough for every cleanup of one bundle within one second, many times over.
constexpr int maxNameAttempts = 1000;

// <root>/<Name.app>-<stamp>, or with "-2", "-3", … when that exists; mkdir claims the name, so two
// backups racing for one name never share a folder.
fs::path claimFolder(const fs::path& root, const std::string& base)
{
    // With base "Foo.app-2025-03-14T09-26-53Z", the first backup gets that name, a second in the
    // same second gets "-2" at its end, and the last one tried is "-1000".
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const fs::path folder = root / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        if (::mkdir(folder.c_str(), 0755) == 0)
            return folder;
        // Only a taken name is worth another try; a missing right or a full disk would fail the
        // same way for every number.
        if (errno != EEXIST)
            throw osError(errno, folder);
    }
    throw osError(EEXIST, root / base);
}

// Before the first byte copy: the copy must fit with the margin to spare, or nothing is written.
void requireSpaceFor(const fs::path& app, const fs::path& folder, bool english)
{
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0)
        throw osError(errno, folder);
    // f_bavail counts in units of f_frsize; f_bsize stands in when a file system reports that as
    // zero.
    const std::uint64_t block = space.f_frsize ? space.f_frsize : space.f_bsize;
    // f_bavail leaves out blocks reserved for root, so this is what a user can really fill:
    // 2,000,000 blocks of 4,096 bytes give 8,192,000,000 bytes.
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * block;
    const std::uint64_t needed = FileCopy::spaceNeeded(app, block) + spaceMargin;
    if (available >= needed)
        return;
    const auto size = [english](std::uint64_t bytes) {
        return ByteCount::text(static_cast<std::int64_t>(bytes), english);
    };
    // The message names the folder above, because `make` removes the claimed one before the user
    // reads this.
    throw VarnholtError(VarnholtCode::backupNotPossible, AppText::choose(
        english,
        "Zu wenig freier Speicher für die Sicherung (benötigt: " + size(needed) + ", frei: " + size(available) + " in " +
            folder.parent_path().string() + "); keine Änderung.",
        "Not enough free space for the backup (needed: " + size(needed) + ", free: " + size(available) + " in " +
            folder.parent_path().string() + "); no changes."));
}

// A missing value leaves the key out instead of writing an empty string. Bytes that are not valid
// UTF-8 are lost here.
void setString(PropertyList::Builder& dictionary, const char* key, const std::optional<std::string>& value)
{
    if (value)
        dictionary.setString(key, Utf8::decodeLossy(*value));
}

std::string manifestText(const fs::path& origin, const fs::path& bundle, const std::string& name,
                         std::chrono::system_clock::time_point now, std::uint64_t bytes, bool cloned)
{
    // An Info.plist that cannot be read counts as an empty dictionary, so it does not stop the
    // backup.
    const PropertyList info = PropertyList::readDictionary(bundle / "Contents" / "Info.plist").value_or(PropertyList{});
    auto manifest = PropertyList::Builder::dictionary();
    manifest.setInteger("format", 1);
    setString(manifest, "origin", origin.string());
    // A path is raw bytes while a property list string is text. A name with a lone byte 0xE9 would
    // not survive the lossy "origin", so the exact bytes are stored beside it.
    if (!Utf8::isValid(origin.string()))
        manifest.setData("originBytes", origin.native());
    setString(manifest, "created", UtcStamp::format(now));
    manifest.setInteger("bytes", bytes);
    setString(manifest, "name", name);
    setString(manifest, "bundle", bundle.filename().string());
    setString(manifest, "bundleIdentifier", info.string("CFBundleIdentifier"));
    setString(manifest, "version", info.string("CFBundleShortVersionString"));
    setString(manifest, "build", info.string("CFBundleVersion"));
    manifest.setBoolean("cloned", cloned);
    return manifest.xml();
}

// A given root wins outright; HOME is consulted only when there is none.
fs::path chosenRoot(const std::optional<fs::path>& root, bool english)
{
    if (root)
        return *root;
    if (auto home = defaultRoot())
        return *home;
    throw VarnholtError(VarnholtCode::backupNotPossible,
                        AppText::choose(english, "Kein Benutzerordner für die Sicherung (HOME ist nicht gesetzt); keine Änderung.",
                                        "No home folder for the backup (HOME is not set); no changes."));
}

} // namespace

// The app's identifier and versions are read from `bundle`; `origin` is merely recorded and need
// not exist any more.
void writeManifest(const fs::path& folder, const fs::path& origin, const fs::path& bundle, const std::string& name,
                   std::chrono::system_clock::time_point created, std::uint64_t bytes, bool cloned)
{
    AtomicFile::write(folder / manifestName, manifestText(origin, bundle, name, created, bytes, cloned));
}

std::optional<fs::path> defaultRoot()
{
    const char* home = std::getenv("HOME");
    // A relative HOME is refused like an empty one, as the backups would land wherever the working
    // directory happens to be.
    if (!home || !*home || !fs::path(home).is_absolute())
        return std::nullopt;
    return fs::path(home) / "Parvela Backups";
}

Made make(const fs::path& app, const std::string& name, const std::optional<fs::path>& root, bool english,
          std::chrono::system_clock::time_point now, const Claimed& claimed)
{
    const fs::path base = chosenRoot(root, english);
    // True only when the folder was made just now, which decides about the last flush below.
    const bool rootMade = fs::create_directories(base);
    const fs::path folder = claimFolder(base, app.filename().string() + "-" + UtcStamp::format(now, '-'));
    const fs::path copy = folder / app.filename();
    try {
        // Called once the name is won and before the first file is copied. It sits inside the try,
        // so the folder is removed if it throws.
        if (claimed)
            claimed(folder);
        // The space check is passed in rather than called here, which leaves it to copyTree when
        // to measure.
        const FileCopy::Summary copied = FileCopy::copyTree(app, copy, [&] { requireSpaceFor(app, folder, english); });
        // The copy's files before the manifest that vouches for them: a file system writes the
        // data of a new file late, so without this a power cut leaves a listed backup of empty files.
        DiskSync::fileSystemOf(copy);
        writeManifest(folder, app, copy, name, now, copied.bytes, copied.allCloned());
        // Makes the new backup's entry in the root durable; a root made just now needs the same
        // for its own entry one level up.
        DiskSync::folder(base);
        if (rootMade)
            DiskSync::folder(base.parent_path());
        return {folder, copy, copied.bytes, copied.allCloned()};
    } catch (const VarnholtError& failure) {
        FileCopy::removeTree(folder);
        // Other codes, such as backupNotPossible from the space check, pass on unchanged; only an
        // item that cannot be copied is reworded as a failed backup.
        if (failure.code != VarnholtCode::unsupportedItem)
            throw;
        throw VarnholtError(VarnholtCode::backupNotPossible,
                            AppText::choose(english,
                                            "Sicherung nicht möglich, weder Ordner, Datei noch Link: " + failure.item.string(),
                                            "Cannot back up an item that is neither folder, file nor link: " +
                                                failure.item.string()));
    } catch (...) {
        // Catches the rest, such as system errors or whatever `claimed` throws, so that no partial
        // copy stays behind.
        FileCopy::removeTree(folder);
        throw;
    }
}

} // namespace BundleBackup

// The backup folder as a list: both kinds of backup recognised, newest first, sizes on disk, the old
// ones picked by age, and deletion that never reaches outside a backup.
#include "clean/BackupCatalog.h"
#include "clean/BundleBackup.h"
#include "clean/TrimStorage.h"

#include "platform/Errors.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Backups are dated from this fixed instant, so their folder names can be written out: noon + 1h
// gives "2025-03-14T10-26-53Z", in UTC with dashes for the colons.
const auto noon = std::chrono::system_clock::from_time_t(1'741'944'413); // 2025-03-14T09:26:53Z

// Builds a small application whose identifier and version the catalog can read back.
// `resourceBytes` sets the size of one resource, so the bundle as a whole is somewhat larger.
fs::path sampleApp(const fs::path& bundle, std::size_t resourceBytes = 4096)
{
    BundleBuilder app = BundleBuilder::app(bundle, "Sample", "#!/bin/sh\n");
    app.info({{"CFBundleExecutable", std::string("Sample")},
              {"CFBundleIdentifier", std::string("com.example.sample")},
              {"CFBundleShortVersionString", std::string("2.4.1")}});
    app.file("Contents/Resources/data.bin", resourceBytes);
    return app.path();
}

// Keeps the order of the entries, so comparing the names checks the sorting as well.
std::vector<std::string> folderNames(const std::vector<BackupCatalog::Entry>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.folder.filename().string());
    return names;
}

} // namespace

TEST(BackupCatalog, ListsBothKindsNewestFirstAndLeavesEverythingElseOut)
{
    TempDir dir;
    const fs::path root = dir / "Backups";
    const fs::path mail = sampleApp(dir / "Apps/Mail.app", 100'000);
    BundleBackup::make(mail, "Mail Pro", root, false, noon);
    BundleBackup::make(mail, "Mail Pro", root, false, noon + 1h);
    // An older backup: the copy itself, named after the bundle and the time.
    fs::copy(mail, root / "Notes.app-2025-03-14T10-00-00Z-2", fs::copy_options::recursive);
    // Not backups: a stray file, a folder named like none, a link to a backup, a broken manifest,
    // a manifest naming a copy that is not there.
    writeFile(root / "notes.txt", "x");
    // Has a bundle name and a Contents folder, but "yesterday" is no time stamp.
    fs::create_directories(root / "Mail.app-yesterday/Contents");
    fs::create_directory_symlink(root / "Notes.app-2025-03-14T10-00-00Z-2", root / "Link.app-2025-03-14T11-00-00Z");
    fs::create_directories(root / "Broken.app-2025-03-14T12-00-00Z/Broken.app/Contents");
    writeFile(root / "Broken.app-2025-03-14T12-00-00Z/Backup.plist", "<plist><dict><key>format</key>");
    // Dated 12:26:53, later than the valid backups, so it would head the list if it were wrongly
    // taken in.
    const auto lost = BundleBackup::make(mail, "Lost", root, false, noon + 3h);
    fs::remove_all(lost.copy);

    const auto entries = BackupCatalog::list(root);
    // The folder without a manifest, 10:00:00, must fall between 10:26:53 and 09:26:53. Both kinds
    // are thus sorted together by time, not by name or kind.
    EXPECT_EQ(folderNames(entries),
              (std::vector<std::string>{"Mail.app-2025-03-14T10-26-53Z", "Notes.app-2025-03-14T10-00-00Z-2",
                                        "Mail.app-2025-03-14T09-26-53Z"}));
    // Stops the test here on a wrong count, since the lines below index three entries.
    ASSERT_EQ(entries.size(), 3u);

    const BackupCatalog::Entry& recent = entries[0];
    EXPECT_TRUE(recent.manifest);
    EXPECT_EQ(recent.copy, recent.folder / "Mail.app");
    EXPECT_EQ(recent.origin, mail);
    EXPECT_EQ(recent.name, "Mail Pro");
    EXPECT_EQ(recent.created, noon + 1h);
    EXPECT_EQ(recent.bundleIdentifier, "com.example.sample");
    EXPECT_EQ(recent.version, "2.4.1");
    // A lower bound, because the bundle's other files add to the 100,000 bytes of the resource.
    EXPECT_GE(recent.bytes, 100'000u);

    // Without a manifest the folder itself is the copy, and name and time come from its name:
    // "Notes" before ".app", 10:00:00 from the stamp, the trailing "-2" in neither. The place it
    // was copied from is unknown and stays empty.
    const BackupCatalog::Entry& old = entries[1];
    EXPECT_FALSE(old.manifest);
    EXPECT_EQ(old.copy, old.folder);
    EXPECT_TRUE(old.origin.empty());
    EXPECT_EQ(old.name, "Notes");
    EXPECT_EQ(old.created, std::chrono::system_clock::from_time_t(1'741'946'400)); // 10:00:00Z
    EXPECT_EQ(old.bundleIdentifier, "com.example.sample");

    EXPECT_EQ(BackupCatalog::totalBytes(entries), entries[0].bytes + entries[1].bytes + entries[2].bytes);
    // A backup folder that does not exist yet gives an empty list, not an error.
    EXPECT_TRUE(BackupCatalog::list(dir / "nowhere").empty());
}

// A backup's size is measured as a cleanup measures the app it came from, so the backups page and
// the report of its run give one number: file lengths, a hole and a second name counted in full,
// links not followed, the backup's own manifest left out.
TEST(BackupCatalog, TheSizeIsTheCopysFileSizesAsTheReportMeasuresThem)
{
    TempDir dir;
    const fs::path app = sampleApp(dir / "Apps/Sparse.app", 10);
    const auto made = BundleBackup::make(app, "Sparse", dir / "Backups", false, noon);
    // The baseline for the differences below, so the sizes of the bundle's own files need not be
    // known.
    const auto before = BackupCatalog::read(made.folder, false).bytes;
    EXPECT_EQ(before, static_cast<std::uint64_t>(TrimStorage::measure(app).bytes)) << "the same as the app it copies";

    {
        std::FILE* sparse = std::fopen((made.copy / "Contents/Resources/hole.bin").c_str(), "w");
        ASSERT_NE(sparse, nullptr);
        // Extends the empty file to 1 GiB without writing data. A measure of allocated blocks
        // could miss the hole; file length counts it in full.
        ASSERT_EQ(::ftruncate(::fileno(sparse), 1 << 30), 0);
        std::fclose(sparse);
    }
    const auto withHole = BackupCatalog::read(made.folder, false).bytes;
    writeFile(made.copy / "Contents/Resources/full.bin", std::string(1000, 'x'));
    fs::create_hard_link(made.copy / "Contents/Resources/full.bin", made.copy / "Contents/Resources/again.bin");
    fs::create_symlink("/usr/lib", made.copy / "Contents/Resources/outside");
    const auto withLinks = BackupCatalog::read(made.folder, false).bytes;

    EXPECT_EQ(withHole - before, 1u << 30);
    // full.bin adds 1000 bytes and its second name again.bin another 1000. The link to /usr/lib
    // adds nothing, neither its target's contents nor a length of its own.
    EXPECT_EQ(withLinks - withHole, 2000u);
}

TEST(BackupCatalog, ReadRefusesWhatIsNoBackupInEitherLanguage)
{
    TempDir dir;
    fs::create_directories(dir / "Plain/Contents");
    // The link and the file below carry a valid backup name, so the name alone must not be enough:
    // a real folder is required.
    fs::create_directory_symlink(dir / "Plain", dir / "Pointer.app-2025-03-14T09-26-53Z");
    writeFile(dir / "file.app-2025-03-14T09-26-53Z", "x");
    for (const fs::path& folder : {dir / "Plain", dir / "Pointer.app-2025-03-14T09-26-53Z",
                                   dir / "file.app-2025-03-14T09-26-53Z", dir / "missing"}) {
        // read() has to throw. Returning normally reaches ADD_FAILURE, which records the folder
        // and lets the loop go on with the next one.
        try {
            BackupCatalog::read(folder, true);
            ADD_FAILURE() << folder << " was taken for a backup";
        } catch (const VarnholtError& error) {
            EXPECT_EQ(error.code, VarnholtCode::notABackup);
            EXPECT_EQ(error.message, "Not a parVELA backup: " + folder.string());
        }
    }
    // One folder is enough for German, since the flag changes just the wording and not the code.
    try {
        BackupCatalog::read(dir / "Plain", false);
        ADD_FAILURE() << "a plain folder was taken for a backup";
    } catch (const VarnholtError& error) {
        EXPECT_EQ(error.code, VarnholtCode::notABackup);
        EXPECT_EQ(error.message, "Keine Sicherung von parVELA: " + (dir / "Plain").string());
    }
}

TEST(BackupCatalog, OlderThanPicksByWholeDays)
{
    TempDir dir;
    const fs::path app = sampleApp(dir / "Apps/Age.app");
    // Forty days after `noon`, so the oldest backup below falls exactly on `noon`.
    const auto now = noon + 24h * 40;
    // Set closely around the limit of 30 days: exactly 30 days is not yet older, one second more
    // is. That leaves 40 days, 31 days and 30 days plus 1 s, three in all.
    const std::vector<std::chrono::seconds> ages{40 * 24h, 31 * 24h, 30 * 24h + 1s, 30 * 24h, 29 * 24h, 0s};
    for (const auto age : ages)
        BundleBackup::make(app, "Age", dir / "Backups", false, now - age);

    const auto older = BackupCatalog::olderThan(BackupCatalog::list(dir / "Backups"), now, 30);
    ASSERT_EQ(older.size(), 3u);
    // The backups were made oldest first, yet the result keeps the newest-first order of list().
    EXPECT_EQ(older[0].created, now - (30 * 24h + 1s));
    EXPECT_EQ(older[1].created, now - 31 * 24h);
    EXPECT_EQ(older[2].created, now - 40 * 24h);
}

TEST(BackupCatalog, RemoveDeletesTheBackupButNothingALinkInsidePointsAt)
{
    TempDir dir;
    const fs::path app = sampleApp(dir / "Apps/Keep.app");
    const auto made = BundleBackup::make(app, "Keep", dir / "Backups", false, noon);
    writeFile(dir / "outside/precious.txt", "keep me");
    // A deletion that followed this link would take precious.txt with it; the link itself has to
    // go and its target stay.
    fs::create_directory_symlink(dir / "outside", made.copy / "Contents/Resources/outside");
    // A folder the copy kept read-only must not stop the deletion.
    fs::permissions(made.copy / "Contents/Resources", fs::perms::owner_read | fs::perms::owner_exec);

    BackupCatalog::remove(BackupCatalog::read(made.folder, false), false);

    // symlink_status() looks at the name itself without following it, so even a dangling link left
    // there would count as still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(made.folder)));
    EXPECT_EQ(readFile(dir / "outside/precious.txt"), "keep me");
    // The application the backup was made from must survive as well.
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/data.bin"));
}

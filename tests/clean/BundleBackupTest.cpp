// Backups made before a cleanup: unique names, a manifest for restoring, nothing left of a copy that
// failed, a clear refusal without a home folder or without space, and clones that cost no space.
#include "clean/BundleBackup.h"

#include "platform/Errors.h"
#include "platform/PropertyList.h"
#include "support/AsUser.h"
#include "support/BundleBuilder.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A fixed moment, so that "the same second" is certain rather than likely.
const auto noon = std::chrono::system_clock::from_time_t(1'741'944'413); // 2025-03-14T09:26:53Z

// The sizes here are used in sums elsewhere: the script is 10 bytes long, the French folder holds
// 100 + 200 bytes, and data.bin has the size the caller asks for.
BundleBuilder sampleApp(const fs::path& bundle, std::size_t resourceBytes = 4096)
{
    BundleBuilder app = BundleBuilder::app(bundle, "Sample", "#!/bin/sh\n");
    app.info({{"CFBundleExecutable", std::string("Sample")},
              {"CFBundleIdentifier", std::string("com.example.sample")},
              {"CFBundleShortVersionString", std::string("2.4.1")},
              {"CFBundleVersion", std::string("241")}});
    app.file("Contents/Resources/data.bin", resourceBytes);
    app.lproj("Contents/Resources", "fr", {100, 200});
    // A relative link inside the bundle, so the copy has to keep it as a link with the same target
    // text.
    app.link("Contents/Resources/current", "fr.lproj");
    return app;
}

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> found;
    // With an error code the iterator does not throw on a missing folder but equals the end at
    // once, so the result is an empty list.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// Every item below `a` has its twin below `b`: same type, content, link target and mode.
void expectSameTree(const fs::path& a, const fs::path& b)
{
    // Counted so that an empty source cannot pass: without items the loop would compare nothing
    // and succeed.
    std::size_t items = 0;
    // The iterator does not follow links to folders, so "current" is compared as a link and the
    // French folder is not walked twice.
    for (auto it = fs::recursive_directory_iterator(a); it != fs::recursive_directory_iterator(); ++it) {
        ++items;
        const fs::path twin = b / it->path().lexically_relative(a);
        const auto status = it->symlink_status();
        const auto twinStatus = fs::symlink_status(twin);
        // Stops at the first differing type, because reading a link or a file from something else
        // would throw. symlink_status is used on both sides so that a link is not judged by its
        // target.
        ASSERT_EQ(status.type(), twinStatus.type()) << twin;
        EXPECT_EQ(status.permissions(), twinStatus.permissions()) << twin;
        if (fs::is_symlink(status)) {
            EXPECT_EQ(fs::read_symlink(it->path()), fs::read_symlink(twin));
        } else if (fs::is_regular_file(status)) {
            // Compared inside EXPECT_TRUE, so a mismatch prints the path and not the bytes of both
            // files.
            EXPECT_TRUE(readFile(it->path()) == readFile(twin)) << twin;
        }
    }
    EXPECT_GT(items, 0u);
}

// Sets HOME for one scope and puts the former state back at the end. A null value removes the
// variable, which is a different case from setting it to an empty text.
class HomeVariable {
public:
    explicit HomeVariable(const char* value)
    {
        // The old value is copied into a string before the change, as the pointer from getenv may
        // no longer be valid after setenv.
        if (const char* old = std::getenv("HOME"))
            saved_ = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeVariable()
    {
        // No saved value means that HOME was not set before, so restoring it means removing it,
        // not leaving an empty one behind.
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> saved_;
};

} // namespace

TEST(BundleBackup, CopiesTheBundleIntoAFolderWithAManifest)
{
    TempDir dir;
    const BundleBuilder app = sampleApp(dir / "Apps/Sample.app");
    const auto made = BundleBackup::make(app.path(), "Sample Pro", dir / "Backups", false, noon);

    // The folder takes its name from the bundle, not from the display name "Sample Pro", and
    // writes the time with hyphens; the manifest below keeps the colons.
    EXPECT_EQ(made.folder, dir / "Backups/Sample.app-2025-03-14T09-26-53Z");
    EXPECT_EQ(made.copy, made.folder / "Sample.app");
    // The exact list, so a leftover temporary item beside the manifest and the copy would fail the
    // test.
    EXPECT_EQ(entries(made.folder), (std::vector<fs::path>{made.folder / "Backup.plist", made.copy}));
    expectSameTree(app.path(), made.copy);

    const auto manifest = PropertyList::readDictionary(made.folder / "Backup.plist");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->string("origin"), app.path().string());
    EXPECT_EQ(manifest->string("created"), "2025-03-14T09:26:53Z");
    EXPECT_EQ(manifest->string("name"), "Sample Pro");
    EXPECT_EQ(manifest->string("bundle"), "Sample.app");
    EXPECT_EQ(manifest->string("bundleIdentifier"), "com.example.sample");
    EXPECT_EQ(manifest->string("version"), "2.4.1");
    EXPECT_EQ(manifest->string("build"), "241");
    EXPECT_EQ(manifest->integer("bytes"), static_cast<std::int64_t>(made.bytes));
    // Script 10, data.bin 4096 and the two French files 300, which makes 4406 bytes plus the
    // Info.plist. The link adds nothing to the sum.
    EXPECT_EQ(made.bytes, fs::file_size(app / "Contents/Info.plist") + 10 + 4096 + 300);
}

TEST(BundleBackup, TwoSameNamedBundlesInOneSecondGetTwoFolders)
{
    TempDir dir;
    const BundleBuilder first = sampleApp(dir / "Apps/Foo.app", 1000);
    const BundleBuilder second = sampleApp(dir / "Apps/Utilities/Foo.app", 2000);
    // The same moment is passed three times, so the names collide for certain. The third call
    // backs up the first bundle again and still gets -3: the counter goes by the folder name, not
    // by the origin.
    const auto a = BundleBackup::make(first.path(), "Foo", dir / "Backups", false, noon);
    const auto b = BundleBackup::make(second.path(), "Foo", dir / "Backups", false, noon);
    const auto c = BundleBackup::make(first.path(), "Foo", dir / "Backups", false, noon);

    EXPECT_EQ(a.folder.filename(), "Foo.app-2025-03-14T09-26-53Z");
    EXPECT_EQ(b.folder.filename(), "Foo.app-2025-03-14T09-26-53Z-2");
    EXPECT_EQ(c.folder.filename(), "Foo.app-2025-03-14T09-26-53Z-3");
    // The two sources differ in this size, 1000 against 2000, so it shows which bundle the second
    // folder really holds.
    EXPECT_EQ(fs::file_size(b.copy / "Contents/Resources/data.bin"), 2000u);
    EXPECT_EQ(PropertyList::readDictionary(b.folder / "Backup.plist")->string("origin"), second.path().string());
}

TEST(BundleBackup, KeepsOwnerGroupModeTimesAndExtendedAttributes)
{
    TempDir dir;
    const BundleBuilder app = sampleApp(dir / "Sample.app");
    const fs::path file = app / "Contents/Resources/data.bin";
    const fs::path folder = app / "Contents/Resources/fr.lproj";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Giving a file to another user takes root rights; without them the test ends here. Owner,
    // mode and times are all set to values that a plain copy would not produce by chance.
    ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "shop", 4, 0), 0);
    // The first pair is the access time, the second the modification time. The odd nanoseconds
    // show whether the copy keeps more than whole seconds.
    const struct timespec old[2] = {{1'000'000'000, 5}, {1'100'000'000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);
    // Without this flag the call would follow the link and set the time of the French folder
    // instead of the link's own.
    ASSERT_EQ(::utimensat(AT_FDCWD, (app / "Contents/Resources/current").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);

    const auto made = BundleBackup::make(app.path(), "Sample", dir / "Backups", false, noon);

    struct stat copy {};
    ASSERT_EQ(::stat((made.copy / "Contents/Resources/data.bin").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_uid, nobody->pw_uid);
    EXPECT_EQ(copy.st_gid, nobody->pw_gid);
    // The mask drops the file type bits from st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1'100'000'000);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 7);
    char value[16] = {};
    // The attribute is stored as four bytes without a terminator. The zeroed buffer supplies it,
    // which is what allows the text comparison that follows.
    EXPECT_EQ(::getxattr((made.copy / "Contents/Resources/data.bin").c_str(), "user.origin", value, sizeof value), 4);
    EXPECT_STREQ(value, "shop");

    struct stat copiedFolder {};
    ASSERT_EQ(::stat((made.copy / "Contents/Resources/fr.lproj").c_str(), &copiedFolder), 0);
    EXPECT_EQ(copiedFolder.st_mode & 07777, 0555u);
    // Creating an entry in a folder renews its modification time, so this holds only if the copy
    // sets the folder's time after filling it.
    EXPECT_EQ(copiedFolder.st_mtim.tv_sec, 1'100'000'000);
    struct stat copiedLink {};
    ASSERT_EQ(::lstat((made.copy / "Contents/Resources/current").c_str(), &copiedLink), 0);
    EXPECT_TRUE(S_ISLNK(copiedLink.st_mode));
    EXPECT_EQ(copiedLink.st_mtim.tv_sec, 1'100'000'000);
}

TEST(BundleBackup, ACopyThatFailsHalfwayLeavesNothing)
{
    TempDir dir;
    BundleBuilder app = sampleApp(dir / "Sample.app", 1 << 20);
    // Read-only folders are written before the failure, so removing the copy must open them up.
    fs::permissions(app / "Contents/Resources/fr.lproj", static_cast<fs::perms>(0555));
    app.fifo("Contents/Resources/zz-pipe");
    // Created beforehand, so the closing check looks at an existing folder and would see a
    // leftover of the failed copy in it.
    fs::create_directories(dir / "Backups");

    try {
        BundleBackup::make(app.path(), "Sample", dir / "Backups", true, noon);
        ADD_FAILURE() << "a FIFO was backed up";
    } catch (const VarnholtError& error) {
        EXPECT_EQ(error.code, VarnholtCode::backupNotPossible);
        EXPECT_EQ(error.message, "Cannot back up an item that is neither folder, file nor link: " +
                                     (app / "Contents/Resources/zz-pipe").string());
    }
    EXPECT_TRUE(fs::is_empty(dir / "Backups"));
}

TEST(BundleBackup, ACopyThatFailsForMissingRightsLeavesNothingOfTheUsersOwn)
{
    TempDir dir;
    BundleBuilder app = sampleApp(dir / "Sample.app");
    app.file("Contents/Resources/secret", "root only");
    // Readable by its owner alone, which is the user running the test. The copy made as nobody
    // must therefore fail at this file.
    fs::permissions(app / "Contents/Resources/secret", static_cast<fs::perms>(0600));
    fs::create_directories(dir / "Backups");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The backup folder belongs to nobody, so the failure comes from reading the source and not
    // from writing the copy, and the child has the right to clear up after itself.
    ASSERT_EQ(::chown((dir / "Backups").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    openForOthers(dir / "Backups");
    openForOthers(app / "Contents/Resources");

    // The outcome comes back as text from the child: "made" if the backup wrongly succeeded,
    // otherwise the description of the error, whatever its type.
    const ChildOutcome outcome = runAsNobody([&] {
        try {
            BundleBackup::make(app.path(), "Sample", dir / "Backups", false, noon);
            return std::string("made");
        } catch (const std::exception& error) {
            return localizedDescription(error);
        }
    });
    ASSERT_TRUE(outcome.finished) << outcome.text;
    EXPECT_EQ(outcome.text, (app / "Contents/Resources/secret").string() + ": Permission denied");
    EXPECT_TRUE(fs::is_empty(dir / "Backups"));
}

TEST(BundleBackup, WithoutAHomeFolderTheDefaultBackupFailsClearly)
{
    TempDir dir;
    const BundleBuilder app = sampleApp(dir / "Sample.app");
    // Not set, empty and relative count alike as having no home folder. The cast gives the list
    // one element type; a bare nullptr beside string literals would not compile.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        HomeVariable variable(home);
        EXPECT_EQ(BundleBackup::defaultRoot(), std::nullopt);
        for (const bool english : {false, true}) {
            try {
                BundleBackup::make(app.path(), "Sample", std::nullopt, english, noon);
                ADD_FAILURE() << "backed up without a home folder";
            } catch (const VarnholtError& error) {
                EXPECT_EQ(error.code, VarnholtCode::backupNotPossible);
                EXPECT_EQ(error.message,
                          english ? "No home folder for the backup (HOME is not set); no changes."
                                  : "Kein Benutzerordner für die Sicherung (HOME ist nicht gesetzt); keine Änderung.");
            }
        }
    }
    // These are the places where a careless join would have put the backup: an empty HOME in front
    // of "/Parvela Backups" gives the root of the disk, and a relative one starts in the working
    // directory.
    EXPECT_FALSE(fs::exists("/Parvela Backups"));
    EXPECT_FALSE(fs::exists("relative"));

    // The counter-check with a usable HOME. The folder does not exist yet, so the backup has to
    // create it together with the backup root.
    HomeVariable variable((dir / "home").c_str());
    EXPECT_EQ(BundleBackup::defaultRoot(), dir / "home/Parvela Backups");
    const auto made = BundleBackup::make(app.path(), "Sample", std::nullopt, false, noon);
    EXPECT_EQ(made.folder.parent_path(), dir / "home/Parvela Backups");
}

TEST(BundleBackup, TooLittleSpaceForACopyFailsBeforeWritingAndSaysHowMuchIsNeeded)
{
    TempDir dir;
    const BundleBuilder app = sampleApp(dir / "Sample.app", 8 << 20);
    fs::create_directories(dir / "small");
    if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // Declared after dir and therefore destroyed first, so the small volume is unmounted before
    // the temporary folder goes.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{dir / "small"};

    try {
        // The amounts in the message are decimal: 8 MiB + 64 MiB are 75,497,472 bytes or 75.50 MB,
        // and the remaining 0.04 MB come from the small files; 16 MiB are 16,777,216 bytes or
        // 16.78 MB.
        BundleBackup::make(app.path(), "Sample", dir / "small/Backups", true, noon);
        ADD_FAILURE() << "backed up without room for the margin";
    } catch (const VarnholtError& error) {
        EXPECT_EQ(error.code, VarnholtCode::backupNotPossible);
        // 8 MiB of data and a few blocks plus the 64 MiB margin, against the 16 MiB of the volume.
        EXPECT_EQ(error.message, "Not enough free space for the backup (needed: 75.54 MB, free: 16.78 MB in " +
                                     (dir / "small/Backups").string() + "); no changes.");
    }
    // The backup root itself may have been created by then; what must not exist is a started
    // backup inside it.
    EXPECT_TRUE(fs::is_empty(dir / "small/Backups"));
}

TEST(BundleBackup, OnAReflinkFileSystemTheCopyIsAFreeClone)
{
    ReflinkVolume volume;
    if (!volume.mounted())
        GTEST_SKIP() << "no reflink file system: " << volume.unavailable();
    // The app has to lie on the same volume as the backups, because blocks can be shared only
    // within one file system.
    const BundleBuilder app = sampleApp(volume / "Applications/Big.app", 64 << 20);
    // Measured after the app was written, so the growth below belongs to the backup alone.
    const std::uint64_t before = volume.usedBytes();

    const auto made = BundleBackup::make(app.path(), "Big", volume / "Backups", false, noon);

    const std::uint64_t grown = volume.usedBytes() - before;
    EXPECT_TRUE(made.cloned);
    // One percent is left for the metadata and the manifest: of a good 67 MB the backup may take
    // about 0.67 MB, while a real copy would take the full amount.
    EXPECT_LT(grown, made.bytes / 100) << "the clone took " << grown << " bytes";
    expectSameTree(app.path(), made.copy);
    const auto manifest = PropertyList::readDictionary(made.folder / "Backup.plist");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->boolean("cloned"), true);
}

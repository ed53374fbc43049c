// Putting a backup back where its bundle came from: real bundles, real backups, the real signature
// checker. Whatever happens, one of the two bundles is at the origin and the other is kept until
// the restored one verified; nothing beside them changes.
#include "change/Identity.h"
#include "clean/BackupRestore.h"
#include "clean/BundleBackup.h"
#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "platform/PropertyList.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/HostileBundles.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <functional>

namespace fs = std::filesystem;
using HostileBundles::differences;
using HostileBundles::snapshot;

namespace {

// A sealed app whose signature verifies: Universal main program, two languages.
fs::path sealedApp(const fs::path& folder, const std::string& name)
{
    // The seal goes on last because a file written afterwards would break it. The "fr" folder has
    // to exist here, since changeLikeACleanup removes it and one damage case rewrites a file
    // inside it.
    BundleBuilder bundle = BundleBuilder::app(folder / (name + ".app"), name,
                                              ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    bundle.lproj("Contents/Resources", "fr", {3000}).lproj("Contents/Resources", "de", {1000});
    CodeSeal::sealDeep(bundle.path());
    return bundle.path();
}

// What a cleanup might have left: a language folder gone, so the seal no longer holds.
void changeLikeACleanup(const fs::path& app)
{
    fs::remove_all(app / "Contents/Resources/fr.lproj");
}

// Reads the backup back from its folder on disk instead of reusing what make returned, so the
// restore works from what was really recorded there.
BackupCatalog::Entry entryOf(const BundleBackup::Made& made)
{
    return BackupCatalog::read(made.folder, true);
}

// Given to put wherever a restore has to manage with the test's own rights. A call fails the test
// and also answers with status 1, so that the step does not pass for a success.
const BundleCleaner::ScriptRunner noAdministrator = [](const std::string&) -> ToolResult {
    ADD_FAILURE() << "no administrator step was expected";
    return {1, "unexpected"};
};

// Sorted, because a directory iterator promises no order and the callers compare whole lists.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test follows the same path: seal an app in the applications folder, back it up, change or
// remove it, then take the entry through plan, put and settle. Two of them stop at the refusal
// instead.
class BackupRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(applications);
        // A neighbour of the app, so that the folder listings and snapshots would show a restore
        // that touched something beside its target.
        writeFile(dir / "Applications/Other.txt", "beside the app");
    }

    // The app, backed up, then changed at its place.
    BackupCatalog::Entry backedUpAndChanged(const fs::path& app, const fs::path& root)
    {
        // The backup has to come before the change: made the other way round it would hold the app
        // without its French folder, and there would be nothing intact to restore.
        const auto made = BundleBackup::make(app, "Viewer", root, false);
        changeLikeACleanup(app);
        return entryOf(made);
    }
    BackupCatalog::Entry backedUpAndChanged(const fs::path& app) { return backedUpAndChanged(app, backups); }

    BackupRestore::Plan plan(const BackupCatalog::Entry& entry, bool english = true)
    {
        // The temporary folder is passed as the list of Applications folders, so an origin below
        // it is accepted and one beside it, such as Elsewhere, is refused.
        return BackupRestore::plan(entry, english, {applications});
    }

    // The one other backup in the root: the version the restore replaced.
    BackupCatalog::Entry keptBesides(const fs::path& root, const fs::path& spent)
    {
        std::vector<BackupCatalog::Entry> others;
        for (auto& entry : BackupCatalog::list(root))
            if (entry.folder != spent)
                others.push_back(std::move(entry));
        // A function that returns a value cannot use ASSERT, so a wrong count is reported here and
        // the empty case gets a blank entry; front() on an empty vector would be undefined.
        EXPECT_EQ(others.size(), 1u);
        return others.empty() ? BackupCatalog::Entry{} : others.front();
    }

    BuiltHelpers builtHelpers{{"codesign"}};
    TempDir dir;
    // Built from dir, so both paths must stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path applications = dir / "Applications";
    fs::path backups = dir / "Backups";
};

TEST_F(BackupRestoreTest, TheAppIsRebuiltInPlaceTheReplacedVersionIsKeptAsABackupAndTheSpentOneGoes)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    const auto entry = backedUpAndChanged(app);
    const auto changed = snapshot(app);

    // The plan is made while the changed app is still in place, which is why it says that
    // something gets replaced. It changes nothing itself; put does the work, and settle decides
    // about the spent backup afterwards.
    const auto planned = plan(entry);
    EXPECT_TRUE(planned.replaces);
    EXPECT_EQ(BackupRestore::describe(planned, true), "Would replace: " + app.string() + " (with " + entry.copy.string() +
                                                          "); the app there is kept as a new backup first");
    const auto placed = BackupRestore::put(planned, true, noAdministrator);
    EXPECT_FALSE(placed.privileged);
    // Must stop the test when empty, because the kept path is dereferenced further down.
    ASSERT_TRUE(placed.kept);
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{}) << "the backup's exact bytes";
    // A moved or hard-linked file would keep its inode number. Different numbers show that the
    // backup still has its own files, which it needs for as long as the restored app has not been
    // verified.
    EXPECT_NE(Identity::of(app / "Contents/Info.plist").inode, Identity::of(entry.copy / "Contents/Info.plist").inode)
        << "new files, not the backup's";
    // Settle has not run yet, so the root holds two backups, the spent one and the new one;
    // leaving out the spent folder must yield exactly one.
    const auto kept = keptBesides(backups, entry.folder);
    EXPECT_EQ(kept.folder, *placed.kept);
    EXPECT_EQ(kept.origin, app);
    // Compared with the state after the change, without the French folder, and not with the
    // original: the new backup has to hold what the restore pushed aside.
    EXPECT_EQ(differences(changed, snapshot(kept.copy)), std::vector<std::string>{}) << "listed as what it holds";

    ASSERT_TRUE(BundleCleaner::verifySignature(app));
    // The third argument is the verdict on the signature and the fourth picks English. With a good
    // verdict settle removes the spent backup and returns the sentence about the replaced version.
    EXPECT_EQ(BackupRestore::settle(planned, placed, true, true),
              "The replaced version is kept as a backup: " + placed.kept->string());
    EXPECT_FALSE(fs::exists(entry.folder)) << "it held what is in place now";
    EXPECT_EQ(namesIn(applications), (std::vector<std::string>{"Other.txt", "Viewer.app"})) << "nothing left beside";
    // Of the two backups present before settle, the one that remains is the replaced version.
    EXPECT_EQ(namesIn(backups), std::vector<std::string>{placed.kept->filename().string()});
}

TEST_F(BackupRestoreTest, ARestoreThatDoesNotVerifyKeepsBothBackups)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto entry = backedUpAndChanged(app);
    const auto planned = plan(entry, false);
    const auto placed = BackupRestore::put(planned, false, noAdministrator);
    ASSERT_TRUE(placed.kept);
    // The failed verdict is handed in by the test, although nothing damaged the restored app:
    // settle goes by what it is told. Its answer joins two sentences, one for each backup that
    // stays.
    EXPECT_EQ(BackupRestore::settle(planned, placed, false, false),
              "Die Signatur der wiederhergestellten App ist ungültig; die Sicherung bleibt: " + entry.folder.string() +
                  " Die ersetzte Version ist als Sicherung aufbewahrt: " + placed.kept->string());
    // The backup that was restored from and the one put made of the replaced version.
    EXPECT_EQ(BackupCatalog::list(backups).size(), 2u);
}

TEST_F(BackupRestoreTest, ABundleRemovedSinceIsPutBackAtItsOldPlace)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    const auto made = BundleBackup::make(app, "Viewer", backups, true);
    // With the origin empty there is nothing to replace, so the plan says so, put keeps no second
    // backup and settle has nothing to report.
    HostileBundles::removeTree(app);

    const auto planned = plan(entryOf(made));
    EXPECT_FALSE(planned.replaces);
    EXPECT_EQ(BackupRestore::describe(planned, true),
              "Would put back at its former place: " + app.string() + " (no app is there now)");
    const auto placed = BackupRestore::put(planned, true, noAdministrator);
    EXPECT_FALSE(placed.kept);
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{});
    // An empty text means that the app verified and no replaced version has to be mentioned. The
    // spent backup is gone all the same.
    EXPECT_EQ(BackupRestore::settle(planned, placed, BundleCleaner::verifySignature(app), true), "");
    EXPECT_FALSE(fs::exists(made.folder));
}

TEST_F(BackupRestoreTest, APlaceThatIsNotTheAppsOwnIsRefusedWithAClearMessageAndNothingChanges)
{
    const fs::path app = sealedApp(applications, "Viewer");
    // One intact backup serves all the cases. They alter the entry read from it, not the files, so
    // what gets refused is the place or the record and not the content.
    const auto made = BundleBackup::make(app, "Viewer", backups, false);
    writeFile(dir / "NotABackup/Viewer.app/readme.txt", "no Contents here");
    writeFile(dir / "Applications/Plain.app", "a file, not a bundle");
    fs::create_directories(dir / "Applications/Broken.app/Contents");
    sealedApp(dir / "Elsewhere", "Viewer");
    // A complete bundle under a different identifier. The refusal quotes that identifier, so the
    // text here and the expected messages below must change together.
    BundleBuilder::app(applications / "Other.app", "Other", "program")
        .info({{"CFBundleExecutable", std::string("Other")}, {"CFBundleIdentifier", std::string("org.example.other")}});
    // Gives an origin that lies below the applications folder by its spelling but resolves to
    // Elsewhere, where a bundle of the same name waits.
    fs::create_directory_symlink(dir / "Elsewhere", applications / "Linked");
    struct Case {
        std::string name;
        std::function<void(BackupCatalog::Entry&)> change;
        std::string german;
        std::string english;
    };
    // The texts are beginnings, since the refusal goes on with a path. In the link case the
    // beginning already contains the resolved path, which pins down where the link was found to
    // lead.
    const std::vector<Case> cases = {
        {"older backup", [](auto& e) { e.origin.clear(); e.manifest = false; },
         "Diese Sicherung nennt ihren Ursprungsort nicht (ältere Sicherung); bitte von Hand wiederherstellen: ",
         "This backup does not record where the app came from (an older backup); please restore it by hand: "},
        {"not a bundle backup", [&](auto& e) { e.folder = dir / "NotABackup"; e.copy = e.folder / "Viewer.app"; },
         "Keine Sicherung eines App-Pakets: ", "Not a backup of an app bundle: "},
        {"protected place", [](auto& e) { e.origin = "/usr/share/Viewer.app"; },
         "Geschützter Ort, keine Wiederherstellung: ", "Protected location, nothing restored: "},
        {"not an app path", [&](auto& e) { e.origin = applications / "Viewer"; },
         "Kein gültiger Ursprungsort für die Wiederherstellung: ", "Not a valid place to restore to: "},
        {"outside the Applications folders", [&](auto& e) { e.origin = dir / "Elsewhere/Viewer.app"; },
         "Nicht in einem Programme-Ordner, keine Wiederherstellung: ", "Not in an Applications folder, nothing restored: "},
        {"through a link to another folder", [&](auto& e) { e.origin = applications / "Linked/Viewer.app"; },
         "Der in der Sicherung vermerkte Ort führt inzwischen woandershin (" + (dir / "Elsewhere/Viewer.app").string(),
         "The place recorded in the backup now leads elsewhere (" + (dir / "Elsewhere/Viewer.app").string()},
        {"file at the origin", [&](auto& e) { e.origin = applications / "Plain.app"; },
         "Am Ursprungsort liegt kein App-Paket; nichts wurde ersetzt: ",
         "What is at the original place is not an app bundle; nothing was replaced: "},
        {"incomplete bundle at the origin", [&](auto& e) { e.origin = applications / "Broken.app"; },
         "Am Ursprungsort liegt kein App-Paket; nichts wurde ersetzt: ",
         "What is at the original place is not an app bundle; nothing was replaced: "},
        {"another app at the origin", [&](auto& e) { e.origin = applications / "Other.app"; },
         "Am Ursprungsort liegt eine andere App (org.example.other); nichts wurde ersetzt: ",
         "Another app (org.example.other) is at the original place; nothing was replaced: "},
        {"folder gone", [&](auto& e) { e.origin = applications / "Gone/Viewer.app"; },
         "Der Ordner, aus dem die App stammt, existiert nicht mehr: ", "The folder the app came from no longer exists: "},
    };
    // Taken after the last piece of the set-up, so a difference at the end can only come from the
    // refused plans.
    const auto before = snapshot(dir.path());
    for (const auto& c : cases) {
        for (const bool english : {false, true}) {
            // Read anew for each language, because the case changes the entry in place and a
            // second pass would otherwise start from the altered one.
            auto entry = entryOf(made);
            c.change(entry);
            try {
                plan(entry, english);
                ADD_FAILURE() << c.name << ": not refused";
            } catch (const VarnholtError& error) {
                EXPECT_EQ(error.code, VarnholtCode::restoreRefused) << c.name;
                // rfind with position 0 can match only at the start, so a result of 0 means that
                // the message begins with the expected text.
                EXPECT_EQ(error.message.rfind(english ? c.english : c.german, 0), 0u) << c.name << ": " << error.message;
            }
        }
    }
    EXPECT_EQ(differences(before, snapshot(dir.path())), std::vector<std::string>{});
}

TEST_F(BackupRestoreTest, ABackupThatIsNotWhatItWasIsRefusedBeforeTheAppThereChanges)
{
    const fs::path app = sealedApp(applications, "Viewer");
    struct Case {
        std::string name;
        std::function<void(const fs::path& copy)> damage;
        std::string refusal;
        int code;
    };
    // Each damage leaves the rest of the backup as it was, so the refusal can be traced to that
    // one change. The FIFO differs from the others in its code: it counts as a change that was
    // stopped, not as a refused restore.
    const std::vector<Case> cases = {
        {"a file removed", [](const fs::path& copy) { fs::remove(copy / "Contents/Resources/de.lproj/Localizable-0.strings"); },
         "The backup is no longer complete; nothing was changed. The backup is here: ", VarnholtCode::restoreRefused},
        {"main program no longer runnable",
         [](const fs::path& copy) { fs::permissions(copy / "Contents/MacOS/Viewer", fs::perms::owner_read | fs::perms::group_read); },
         "The backup's main program is missing or cannot be run; nothing was changed. The backup is here: ",
         VarnholtCode::restoreRefused},
        {"a sealed file rewritten", [](const fs::path& copy) {
             const fs::path file = copy / "Contents/Resources/fr.lproj/Localizable-0.strings";
             std::string bytes = readFile(file);
             // Flips the lowest bit of the first byte. File name and length stay the same, so this
             // case has to be caught by the signature and not by a missing file.
             bytes[0] ^= 1;
             writeFile(file, bytes);
         }, "The backup's signature is not valid; nothing was changed. The backup is here: ", VarnholtCode::restoreRefused},
        {"a FIFO in it", [](const fs::path& copy) { ::mkfifo((copy / "Contents/Resources/zz").c_str(), 0644); },
         "No longer as planned, so nothing was changed: ", VarnholtCode::changeStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The app is still intact in each round, because the round before was refused without
        // changing it, so every case starts from a good backup.
        const auto made = BundleBackup::make(app, "Viewer", backups, true);
        c.damage(made.copy);
        // Has to follow the damage, or the damage itself would count as a difference.
        const auto before = snapshot(dir.path());
        try {
            // Plan and put share one try block, so a case passes whichever of the two refuses;
            // what matters is that the refusal comes before a change.
            BackupRestore::put(plan(entryOf(made)), true, noAdministrator);
            ADD_FAILURE() << "not refused";
        } catch (const VarnholtError& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.message.rfind(c.refusal, 0), 0u) << error.message;
        }
        EXPECT_EQ(differences(before, snapshot(dir.path())), std::vector<std::string>{}) << "and no backup added";
        HostileBundles::removeTree(made.folder);
    }
}

TEST_F(BackupRestoreTest, ABackupOnAnotherFileSystemIsCopiedAndTheReplacedVersionIsKeptThere)
{
    // 300 << 20 is 314,572,800 bytes, or 300 MiB. The 64-bit type is fixed before the shift.
    ReflinkVolume volume(std::uint64_t{300} << 20);
    if (!volume.mounted())
        GTEST_SKIP() << volume.unavailable();
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    // The backup lands on the mounted volume while the app stays in the temporary folder, and
    // files cannot be renamed from one file system to another.
    const auto entry = backedUpAndChanged(app, volume / "Backups");
    const auto changed = snapshot(app);

    const auto planned = plan(entry);
    const auto placed = BackupRestore::put(planned, true, noAdministrator);
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{});
    // The replaced version is looked for beside the backup it made way for, on the volume and not
    // in the fixture's own backups folder.
    const auto kept = keptBesides(volume / "Backups", entry.folder);
    EXPECT_EQ(differences(changed, snapshot(kept.copy)), std::vector<std::string>{}) << "the replaced version is whole";
    EXPECT_EQ(namesIn(applications), (std::vector<std::string>{"Other.txt", "Viewer.app"}));
    BackupRestore::settle(planned, placed, true, true);
    // Settle removes the spent backup from the same root, so the kept one is compared again
    // afterwards.
    EXPECT_EQ(differences(changed, snapshot(kept.copy)), std::vector<std::string>{});
}

TEST_F(BackupRestoreTest, BackupsReachedThroughABindMountOfTheSameFileSystemAreRestored)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    fs::create_directories(backups);
    const fs::path home = dir / "home";
    fs::create_directories(home);
    // Makes the whole temporary folder visible a second time below itself. Linux refuses a rename
    // between two mounts even when both show the same file system, so equal device numbers do not
    // prove that a move will work.
    if (::mount(dir.path().c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount: " << std::strerror(errno);
    // Declared in the test body, so the mount is gone before the fixture's folder is torn down.
    // Clearing that folder with the mount in place would lead back into the folder itself.
    // MNT_DETACH lets the unmount succeed even while something still uses it.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{home};
    // Reached through the mount, while the app is named by its direct path; the two paths
    // therefore belong to different mounts of one file system.
    const auto made = BundleBackup::make(app, "Viewer", home / "Backups", false);
    changeLikeACleanup(app);

    const auto planned = plan(entryOf(made));
    const auto placed = BackupRestore::put(planned, true, noAdministrator);
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{});
    EXPECT_EQ(BackupRestore::settle(planned, placed, true, true),
              "The replaced version is kept as a backup: " + placed.kept->string());
}

} // namespace

// Putting a backup back where its bundle came from: real bundles, real backups, the real signature
// checker. Whatever happens, one of the two bundles is at the origin and the other is kept until
// the restored one verified; nothing beside them changes.
#include "clean/BackupRestore.h"
#include "clean/BundleBackup.h"
#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "platform/PropertyList.h"
#include "platform/SystemTools.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/HostileBundles.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace fs = std::filesystem;
using HostileBundles::differences;
using HostileBundles::snapshot;

namespace {

const fs::path helpers = fs::path(PARVELA_BUILD_DIR) / "parVELA.app/Contents/Helpers";

// A sealed app whose signature verifies: Universal main program, two languages.
fs::path sealedApp(const fs::path& folder, const std::string& name)
{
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

BackupCatalog::Entry entryOf(const BundleBackup::Made& made, const fs::path& origin)
{
    BackupCatalog::Entry entry;
    entry.folder = made.folder;
    entry.copy = made.copy;
    entry.origin = origin;
    entry.name = "Viewer";
    entry.manifest = true;
    return entry;
}

const BundleCleaner::ScriptRunner noAdministrator = [](const std::string&) -> ToolResult {
    ADD_FAILURE() << "no administrator step was expected";
    return {1, "unexpected"};
};

class BackupRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SystemTools::setOverride("codesign", helpers / "codesign");
        fs::create_directories(applications);
        writeFile(dir / "Applications/Other.txt", "beside the app");
    }
    void TearDown() override { SystemTools::setOverride("codesign", std::nullopt); }

    // The app, backed up, then changed at its place.
    BackupCatalog::Entry backedUpAndChanged(const fs::path& app)
    {
        const auto made = BundleBackup::make(app, "Viewer", backups, false);
        changeLikeACleanup(app);
        return entryOf(made, app);
    }

    TempDir dir;
    fs::path applications = dir / "Applications";
    fs::path backups = dir / "Backups";
};

TEST_F(BackupRestoreTest, AUserOwnedAppIsExchangedInPlaceAndTheSpentBackupGoesOnceItVerified)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    const auto entry = backedUpAndChanged(app);

    const auto plan = BackupRestore::plan(entry, true);
    EXPECT_TRUE(plan.replaces);
    EXPECT_EQ(BackupRestore::describe(plan, true), "Would replace: " + app.string() + " (with " + entry.copy.string() + ")");
    const auto placed = BackupRestore::put(plan, true, noAdministrator);
    EXPECT_FALSE(placed.privileged);
    EXPECT_FALSE(placed.staging);
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{}) << "the backup's exact bytes";
    EXPECT_FALSE(fs::exists(entry.copy / "Contents/Resources/fr.lproj")) << "the replaced bundle waits in the backup";

    ASSERT_TRUE(BundleCleaner::verifySignature(app));
    EXPECT_EQ(BackupRestore::settle(plan, placed, true, true), "");
    EXPECT_FALSE(fs::exists(entry.folder));
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{});
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(applications))
        beside.push_back(item.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"Other.txt", "Viewer.app"})) << "nothing left beside the app";
}

TEST_F(BackupRestoreTest, ARestoreThatDoesNotVerifyKeepsTheReplacedBundleInTheBackupDescribedByItsManifest)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto entry = backedUpAndChanged(app);
    const auto changed = snapshot(app);
    const auto plan = BackupRestore::plan(entry, false);
    const auto placed = BackupRestore::put(plan, false, noAdministrator);

    const std::string note = BackupRestore::settle(plan, placed, false, false);
    EXPECT_EQ(note, "Signatur der wiederhergestellten App ist ungültig. Die ersetzte Version bleibt in der Sicherung: " +
                        entry.folder.string());
    EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj")) << "the restored bundle stays";
    EXPECT_EQ(differences(changed, snapshot(entry.copy)), std::vector<std::string>{}) << "nothing is lost";
    const auto manifest = PropertyList::readDictionary(entry.folder / BundleBackup::manifestName);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->string("origin"), app.string());
    EXPECT_EQ(manifest->string("bundle"), "Viewer.app");
    EXPECT_EQ(manifest->string("name"), "Viewer");
    EXPECT_EQ(manifest->boolean("cloned"), false);
}

TEST_F(BackupRestoreTest, ABundleRemovedSinceIsPutBackAtItsOldPlace)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    const auto made = BundleBackup::make(app, "Viewer", backups, true);
    HostileBundles::removeTree(app);

    const auto plan = BackupRestore::plan(entryOf(made, app), true);
    EXPECT_FALSE(plan.replaces);
    EXPECT_EQ(BackupRestore::describe(plan, true),
              "Would put back at its former place: " + app.string() + " (no app is there now)");
    const auto placed = BackupRestore::put(plan, true, noAdministrator);
    EXPECT_TRUE(placed.replaced.empty());
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{});
    EXPECT_EQ(BackupRestore::settle(plan, placed, BundleCleaner::verifySignature(app), true), "");
    EXPECT_FALSE(fs::exists(made.folder));
}

TEST_F(BackupRestoreTest, WhatCannotBeRestoredIsRefusedWithAClearMessageAndNothingChanges)
{
    const fs::path app = sealedApp(applications, "Viewer");
    const auto made = BundleBackup::make(app, "Viewer", backups, false);
    writeFile(dir / "NotABackup/Viewer.app/readme.txt", "no Contents here");
    writeFile(dir / "Elsewhere/Plain.app", "a file, not a bundle");
    fs::create_directories(dir / "Elsewhere/Broken.app/Contents");
    struct Case {
        std::string name;
        std::function<void(BackupCatalog::Entry&)> change;
        std::string german;
        std::string english;
    };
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
        {"file at the origin", [&](auto& e) { e.origin = dir / "Elsewhere/Plain.app"; },
         "Am Ursprungsort liegt kein App-Paket; nichts wurde ersetzt: ",
         "What is at the original place is not an app bundle; nothing was replaced: "},
        {"incomplete bundle at the origin", [&](auto& e) { e.origin = dir / "Elsewhere/Broken.app"; },
         "Am Ursprungsort liegt kein App-Paket; nichts wurde ersetzt: ",
         "What is at the original place is not an app bundle; nothing was replaced: "},
        {"folder gone", [&](auto& e) { e.origin = dir / "Gone/Viewer.app"; },
         "Der Ordner, aus dem die App stammt, existiert nicht mehr: ", "The folder the app came from no longer exists: "},
    };
    const auto before = snapshot(dir.path());
    for (const auto& c : cases) {
        for (const bool english : {false, true}) {
            auto entry = entryOf(made, app);
            c.change(entry);
            try {
                BackupRestore::plan(entry, english);
                ADD_FAILURE() << c.name << ": not refused";
            } catch (const ParvelaError& error) {
                EXPECT_EQ(error.message.rfind(english ? c.english : c.german, 0), 0u) << c.name << ": " << error.message;
            }
        }
    }
    EXPECT_EQ(differences(before, snapshot(dir.path())), std::vector<std::string>{});
}

TEST_F(BackupRestoreTest, ABackupOnAnotherFileSystemIsCopiedBesideTheOriginFirst)
{
    ReflinkVolume volume(std::uint64_t{300} << 20);
    if (!volume.mounted())
        GTEST_SKIP() << volume.unavailable();
    const fs::path app = sealedApp(applications, "Viewer");
    const auto original = snapshot(app);
    const auto made = BundleBackup::make(app, "Viewer", volume / "Backups", true);
    changeLikeACleanup(app);
    const auto changed = snapshot(app);

    const auto plan = BackupRestore::plan(entryOf(made, app), true);
    const auto placed = BackupRestore::put(plan, true, noAdministrator);
    ASSERT_TRUE(placed.staging);
    EXPECT_EQ(placed.staging->parent_path(), applications);
    EXPECT_EQ(differences(original, snapshot(app)), std::vector<std::string>{});
    EXPECT_EQ(differences(changed, snapshot(placed.replaced)), std::vector<std::string>{});

    // Not verified: the replaced bundle moves into the backup folder, the staging folder goes.
    BackupRestore::settle(plan, placed, false, true);
    EXPECT_FALSE(fs::exists(*placed.staging));
    EXPECT_EQ(differences(changed, snapshot(made.copy)), std::vector<std::string>{});
}

} // namespace

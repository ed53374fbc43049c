// The cleanup run by root itself (the command line or the window started as root) makes its
// changes with the same descriptor-based code as the administrator step: a second process as
// "nobody" racing it can make it refuse a change, never make it change anything outside the bundle.
#include "clean/BundleCleaner.h"
#include "platform/Errors.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"
#include "support/AsUser.h"
#include "support/CleanedOrThrow.h"
#include "support/BuiltHelpers.h"
#include "support/HostileBundles.h"
#include "support/NobodyLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using HostileBundles::Snapshot;

namespace {

const std::string removable = AppScan::architectureToRemove(HostArchitecture::current());
const std::string notAsPlannedEn = "No longer as planned, so nothing was changed: ";

uid_t nobodyUid()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// Every ".vh-" entry of `folder` is replaced by a link to `victim`, renamed over it in one step.
void linkOverTemporaries(const fs::path& folder, const fs::path& victim)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name).rfind(".vh-", 0) == 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    const fs::path link = folder / "planted";
    for (const auto& name : names) {
        ::unlink(link.c_str());
        if (::symlink(victim.c_str(), link.c_str()) == 0)
            ::rename(link.c_str(), (folder / name).c_str());
    }
}

class CleanAsRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "these tests need root";
    }
    void TearDown() override
    {
        HostileBundles::removeTree(dir_.path());
    }

    // A root-owned bundle to clean, an unselected root-owned bundle beside it, and a root-only
    // secret outside both; every folder on the way can be entered by nobody.
    fs::path freshWorld()
    {
        HostileBundles::removeTree(dir_.path());
        fs::create_directories(dir_ / "outside");
        writeFile(dir_ / "outside/secret", "root's own secret");
        ::chmod((dir_ / "outside/secret").c_str(), 0600);
        HostileBundles::cleanableApp(dir_ / "Applications/Other.app");
        const fs::path app = HostileBundles::cleanableApp(dir_ / "Applications/Selected.app").path();
        openForOthers(app);
        return app;
    }

    // Everything but the bundle being cleaned.
    Snapshot outside(const fs::path& app)
    {
        return HostileBundles::snapshot(dir_.path(), {app.lexically_relative(dir_.path()).string()});
    }

    // Cleans `app` as this root process does; the error that stopped it, or empty.
    // With `backup`, the backup is made as a cleanup makes it by default, between the fresh scan and
    // the changes, in a folder of its own.
    std::string clean(const fs::path& app, bool architecture, bool languages, bool backup, std::vector<std::string>& commands,
                      const BundleCleaner::EnsureStopped& ensureStopped = [] {})
    {
        const BundleCleaner::Cleaned cleaned =
            BundleCleaner::clean(BundleScanner::scanWithPool(app),
                                 {.removeArch = architecture ? std::optional<std::string>(removable) : std::nullopt,
                                  .removeLocales = languages,
                                  .backup = backup,
                                  .backupRoot = backups_.path(),
                                  .english = true,
                                  .ensureStopped = ensureStopped});
        commands = cleaned.privilegedCommands;
        try {
            BundleCleaner::confirm(orThrow(cleaned), true);
        } catch (const std::exception& error) {
            return localizedDescription(error);
        }
        return {};
    }

    BuiltHelpers builtHelpers_{{"lipo", "parvela-apply"}};
    TempDir dir_;
    TempDir backups_;
};

} // namespace

TEST_F(CleanAsRootTest, ALinkRenamedOverTheThinnedFileNeverReachesWhatItPointsTo)
{
    std::size_t attacks = 0;
    for (int round = 0; round < 12; ++round) {
        const fs::path app = freshWorld();
        // nobody owns the folder of the binaries and may rename anything in it, root's files included.
        for (const char* folder : {"Contents/MacOS", "Contents/Frameworks/Kit.framework/Versions/A"})
            ASSERT_EQ(::chown((app / folder).c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
        const Snapshot before = outside(app);

        NobodyLoop attacker([&] {
            linkOverTemporaries(app / "Contents/MacOS", dir_ / "outside/secret");
            linkOverTemporaries(app / "Contents/Frameworks/Kit.framework/Versions/A", dir_ / "outside/secret");
        });
        attacker.awaitRounds(1);
        std::vector<std::string> commands;
        const std::string error = clean(app, true, false, false, commands);
        attacks += attacker.stop();

        EXPECT_EQ(HostileBundles::differences(before, outside(app)), std::vector<std::string>{}) << "round " << round;
        struct stat secret {};
        ASSERT_EQ(::stat((dir_ / "outside/secret").c_str(), &secret), 0);
        EXPECT_EQ(secret.st_mode & 07777, 0600u) << "round " << round;
        EXPECT_TRUE(commands.empty()) << "root queues nothing for itself";
        // A link renamed into the binary's place is the bundle's own damage, which nobody could do
        // anyway; the checks then refuse to confirm the thinning.
        if (!error.empty())
            std::printf("[race] round %d: %s\n", round, error.c_str());
    }
    EXPECT_GT(attacks, 0u) << "the attacker never ran";
}

// The swap made at the worst moment, every time: after the plan and the backup, just before the
// first folder is removed.
TEST_F(CleanAsRootTest, AResourcesFolderSwappedForALinkJustBeforeTheRemovalIsRefused)
{
    const fs::path app = freshWorld();
    const Snapshot before = outside(app);
    const fs::path resources = app / "Contents/Resources";
    int calls = 0;
    const auto swapOnThirdCall = [&] {
        // The first two checks come before the backup; the third is the first folder's turn.
        if (++calls == 3) {
            fs::rename(resources, resources.string() + ".real");
            fs::create_directory_symlink(dir_ / "Applications/Other.app/Contents/Resources", resources);
        }
    };
    std::vector<std::string> commands;
    const std::string error = clean(app, false, true, true, commands, swapOnThirdCall);

    EXPECT_GE(calls, 3);
    EXPECT_EQ(HostileBundles::differences(before, outside(app)), std::vector<std::string>{});
    EXPECT_NE(error.find(notAsPlannedEn), std::string::npos) << error;
    EXPECT_TRUE(commands.empty()) << "root queues nothing for itself";
}

TEST_F(CleanAsRootTest, AResourcesFolderSwappedForALinkToAnotherBundleLeavesThatBundleWhole)
{
    std::size_t attacks = 0;
    std::size_t refusals = 0;
    for (int round = 0; round < 12; ++round) {
        const fs::path app = freshWorld();
        // nobody owns Contents and so may rename what lies in it, but not change root's folders below.
        ASSERT_EQ(::chown((app / "Contents").c_str(), nobodyUid(), static_cast<gid_t>(-1)), 0);
        const Snapshot before = outside(app);

        const fs::path resources = app / "Contents/Resources";
        const fs::path elsewhere = dir_ / "Applications/Other.app/Contents/Resources";
        NobodyLoop attacker([&] { HostileBundles::swapForLinkBriefly(resources, elsewhere); });
        attacker.awaitRounds(1);
        std::vector<std::string> commands;
        const std::string error = clean(app, false, true, false, commands);
        attacks += attacker.stop();

        EXPECT_EQ(HostileBundles::differences(before, outside(app)), std::vector<std::string>{}) << "round " << round;
        EXPECT_TRUE(commands.empty()) << "root queues nothing for itself";
        if (!error.empty()) {
            ++refusals;
            std::printf("[race] round %d: %s\n", round, error.c_str());
        }
    }
    EXPECT_GT(attacks, 0u) << "the attacker never ran";
    std::printf("[race] %zu attacker rounds, %zu refused runs of 12\n", attacks, refusals);
}

// The root-side helper's restore commands, queued as the restore queues them and run as root: the
// two bundles trade places in one step, the restored one takes the replaced one's owner and loses
// set-id bits, and whatever is no longer as planned is refused before anything moves.
#include "clean/ApplyCommand.h"
#include "clean/ShellQuote.h"
#include "platform/ToolRunner.h"
#include "support/HostileBundles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using HostileBundles::differences;
using HostileBundles::snapshot;

namespace {

const fs::path helper = fs::path(PARVELA_BUILD_DIR) / "parVELA.app/Contents/Helpers/parvela-apply";
constexpr uid_t nobody = 65534;

ToolResult runQueued(const std::string& command)
{
    return ToolRunner::run("/bin/sh", {"-c", "parvela_apply=" + BundleCleaner::shellQuote(helper.string()) + " && " + command});
}

struct stat statOf(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

void chownTree(const fs::path& root, uid_t user, gid_t group)
{
    ::lchown(root.c_str(), user, group);
    for (const auto& item : fs::recursive_directory_iterator(root))
        ::lchown(item.path().c_str(), user, group);
}

class BundleExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(current / "Contents/Info.plist", "current");
        writeFile(current / "Contents/MacOS/Tool", "current program");
        writeFile(copy / "Contents/Info.plist", "backup");
        writeFile(copy / "Contents/MacOS/Tool", "backup program");
        fs::create_directory_symlink("MacOS", copy / "Contents/Link");
        writeFile(dir / "outside/file", "outside");
        chownTree(dir / "Backups", nobody, nobody);
        // After the change of owner, which clears it.
        ::chmod((copy / "Contents/MacOS/Tool").c_str(), 04755);
    }

    TempDir dir;
    fs::path current = dir / "Applications/Tool.app";
    fs::path copy = dir / "Backups/Tool.app-2025-03-14T09-26-53Z/Tool.app";
};

TEST_F(BundleExchangeTest, TheBundlesTradePlacesAndEachTakesTheOwnerOfWhereItNowIs)
{
    ASSERT_EQ(statOf(copy / "Contents/MacOS/Tool").st_mode & 07777, 04755u);
    const ToolResult result = runQueued(ApplyCommand::exchange(current, copy, true));
    ASSERT_TRUE(result.succeeded()) << result.output;
    EXPECT_EQ(readFile(current / "Contents/Info.plist"), "backup");
    EXPECT_EQ(readFile(copy / "Contents/Info.plist"), "current");
    for (const auto& item : {current, current / "Contents/MacOS/Tool", current / "Contents/Link"}) {
        EXPECT_EQ(statOf(item).st_uid, 0u) << item;
        EXPECT_EQ(statOf(item).st_gid, 0u) << item;
    }
    EXPECT_EQ(statOf(current / "Contents/MacOS/Tool").st_mode & 07777, 0755u) << "no set-id bit comes back";
    EXPECT_TRUE(fs::is_symlink(current / "Contents/Link"));
    for (const auto& item : {copy, copy / "Contents/MacOS/Tool"})
        EXPECT_EQ(statOf(item).st_uid, nobody) << item << ": the replaced bundle is the backup owner's now";
}

TEST_F(BundleExchangeTest, ABundlePutBackWhereNoneIsTakesTheFoldersOwner)
{
    HostileBundles::removeTree(current);
    const ToolResult result = runQueued(ApplyCommand::placement(current, copy, true));
    ASSERT_TRUE(result.succeeded()) << result.output;
    EXPECT_EQ(readFile(current / "Contents/Info.plist"), "backup");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(statOf(current / "Contents/MacOS/Tool").st_uid, 0u);
}

TEST_F(BundleExchangeTest, WhatIsNoLongerAsPlannedIsRefusedByNameAndNothingMoves)
{
    struct Case {
        std::string name;
        std::function<std::string()> queue; // queues the command, then changes the world
        std::string refused;                 // the path named in the refusal
    };
    const std::vector<Case> cases = {
        {"copy swapped for a link", [&] {
             const std::string command = ApplyCommand::exchange(current, copy, true);
             fs::rename(copy, dir / "moved.app");
             fs::create_directory_symlink(dir / "outside", copy);
             return command;
         }, copy.string()},
        {"current swapped for another folder", [&] {
             const std::string command = ApplyCommand::exchange(current, copy, true);
             fs::rename(current, dir / "moved.app");
             fs::create_directories(current / "Contents");
             return command;
         }, current.string()},
        {"backup folder swapped for a link", [&] {
             const std::string command = ApplyCommand::exchange(current, copy, true);
             fs::rename(copy.parent_path(), dir / "moved");
             fs::create_directory_symlink(dir / "moved", copy.parent_path());
             return command;
         }, copy.parent_path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        HostileBundles::removeTree(dir.path());
        fs::create_directories(dir.path());
        SetUp();
        const std::string command = c.queue();
        const auto before = snapshot(dir.path());
        const ToolResult result = runQueued(command);
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.output, "No longer as planned, so nothing was changed: " + c.refused + "\n");
        EXPECT_EQ(differences(before, snapshot(dir.path())), std::vector<std::string>{});
    }
}

} // namespace

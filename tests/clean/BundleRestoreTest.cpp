// The root-side helper's restore, queued as the restore queues it and run as root: the backup is
// built anew beside the app by root, owned as the app it replaces, without write bits for others or
// ACLs, checked against the digest the backup was checked for, then exchanged. Whatever is not as
// planned is refused before the app there changes.
#include "change/BundleDigest.h"
#include "change/BundleRestore.h"
#include "clean/ApplyCommand.h"
#include "clean/ShellQuote.h"
#include "platform/ToolRunner.h"
#include "support/BuiltHelpers.h"
#include "support/HostileBundles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using HostileBundles::differences;
using HostileBundles::snapshot;

namespace {

const fs::path helper = BuiltHelpers::folder() / "parvela-apply";
// A bare number serves as both user and group id, because chown and the ACL entry need no account
// of that name to exist.
constexpr uid_t nobody = 65534;

// The quoted helper path is set as a shell variable in the same shell that then runs the command.
// The command is itself shell text, so it is spliced in unquoted and can read the variable without
// an export.
ToolResult runQueued(const std::string& command)
{
    return ToolRunner::run("/bin/sh", {"-c", "parvela_apply=" + BundleCleaner::shellQuote(helper.string()) + " && " + command});
}

// Uses lstat so that Contents/Link is judged by its own owner and inode, not its target's. If
// lstat fails, the struct stays zeroed and st_uid reads 0, the same as root's.
struct stat statOf(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// The iterator yields what lies below the root but not the root itself, hence the separate call.
// Links are neither followed nor entered: lchown changes the link's own owner.
void chownTree(const fs::path& root, uid_t user, gid_t group)
{
    ::lchown(root.c_str(), user, group);
    for (const auto& item : fs::recursive_directory_iterator(root))
        ::lchown(item.path().c_str(), user, group);
}

// Hashes the bundle as it stands at the moment of the call, reached by its name within the opened
// parent folder.
std::string digestOf(const fs::path& bundle)
{
    const AnchoredFolder parent = AnchoredFolder::open(bundle.parent_path().string(), Identity::of(bundle.parent_path()), true);
    return bundleDigest(parent, bundle.filename().string(), true);
}

// A default ACL granting "nobody" write on everything made inside `folder` (the binary form the
// kernel takes: a version, then tag, permissions and id per entry); false where the file system has none.
bool grantNobodyByDefault(const fs::path& folder)
{
    // The fields take 2, 2 and 4 bytes with no padding between them, so the array can be copied
    // byte for byte into the attribute value.
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 7, ~0u}, {0x02, 6, nobody}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}};
    std::string acl(4, '\0');
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    // The value is now 44 bytes long: 4 for the version and five entries of 8.
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

// Each test gets an app owned by the root test process, a backup owned by nobody, and a file
// outside both. The differing owners show whose ownership a restored item took.
class BundleRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(current / "Contents/Info.plist", "current");
        writeFile(current / "Contents/MacOS/Tool", "current program");
        writeFile(copy / "Contents/Info.plist", "backup");
        writeFile(copy / "Contents/MacOS/Tool", "backup program");
        writeFile(copy / "Contents/Resources/shared.txt", "open to all");
        // The relative target resolves inside Contents, so the link still works once the bundle
        // stands at another path.
        fs::create_directory_symlink("MacOS", copy / "Contents/Link");
        writeFile(dir / "outside/file", "outside");
        chownTree(dir / "Backups", nobody, nobody);
        // After the change of owner, which clears them.
        ::chmod((copy / "Contents/MacOS/Tool").c_str(), 04755);
        ::chmod((copy / "Contents/Resources/shared.txt").c_str(), 0666);
    }

    // The digest is taken here, so the command is tied to the backup's present content. Changes
    // made after this returns are what the helper has to notice.
    std::string restoreCommand(bool replaces = true)
    {
        return ApplyCommand::restore(copy, digestOf(copy), current, replaces, stagingName("Tool.app"), true);
    }

    // Hidden names are listed too, so a staging folder left behind would show up next to Tool.app.
    std::vector<std::string> besideTheApp() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(current.parent_path()))
            names.push_back(item.path().filename().string());
        return names;
    }

    // Must stay declared before the two paths below, whose initialisers use it.
    TempDir dir;
    fs::path current = dir / "Applications/Tool.app";
    fs::path copy = dir / "Backups/Tool.app-2025-03-14T09-26-53Z/Tool.app";
};

TEST_F(BundleRestoreTest, RootBuildsTheCopyAnewOwnedAsTheAppItReplacesAndNothingOfTheUsersReachesThePlace)
{
    // Set on the parent before the restore, so that whatever is created in that folder would
    // inherit the grant. Where ACLs are not supported, the ACL check below is skipped.
    const bool acl = grantNobodyByDefault(current.parent_path());
    // Opened by the backup's owner before the restore: it must not reach the restored app.
    const int writer = ::open((copy / "Contents/MacOS/Tool").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const auto backup = snapshot(copy);

    const ToolResult result = runQueued(restoreCommand());
    ASSERT_TRUE(result.succeeded()) << result.output;
    EXPECT_EQ(readFile(current / "Contents/Info.plist"), "backup");
    EXPECT_EQ(besideTheApp(), std::vector<std::string>{"Tool.app"}) << "the replaced app went with the hidden folder";
    EXPECT_EQ(differences(backup, snapshot(copy)), std::vector<std::string>{}) << "the backup is untouched";
    for (const auto& item : {current, current / "Contents/MacOS/Tool", current / "Contents/Link",
                             current / "Contents/Resources/shared.txt"}) {
        EXPECT_EQ(statOf(item).st_uid, 0u) << item;
        // A file that was moved or hard-linked into place would keep its inode number.
        EXPECT_NE(statOf(item).st_ino, statOf(copy / fs::relative(item, current)).st_ino) << item << ": a new file";
        if (acl)
            EXPECT_LT(::lgetxattr(item.c_str(), "system.posix_acl_access", nullptr, 0), 0) << item << ": no ACL";
    }
    // The mask 07777 keeps the set-id bits in the comparison: the backup's 04755 carried over
    // unchanged would fail here.
    EXPECT_EQ(statOf(current / "Contents/MacOS/Tool").st_mode & 07777, 0755u) << "no set-id bit";
    EXPECT_EQ(statOf(current / "Contents/Resources/shared.txt").st_mode & 07777, 0644u) << "no write for others";
    EXPECT_TRUE(fs::is_symlink(current / "Contents/Link"));

    // The descriptor still refers to the backup's inode. Had the restored file shared it, it would
    // now read "rewrittenogram". This write changes the backup, so it has to follow the snapshot
    // comparison above.
    ASSERT_EQ(::pwrite(writer, "rewritten", 9, 0), 9);
    ::close(writer);
    EXPECT_EQ(readFile(current / "Contents/MacOS/Tool"), "backup program");
}

TEST_F(BundleRestoreTest, ABundlePutBackWhereNoneIsTakesTheFoldersOwner)
{
    // With the app gone there is no owner to copy from it, so the parent folder is given to nobody
    // and the command is queued with replaces set to false.
    HostileBundles::removeTree(current);
    ::chown(current.parent_path().c_str(), nobody, nobody);
    const ToolResult result = runQueued(restoreCommand(false));
    ASSERT_TRUE(result.succeeded()) << result.output;
    EXPECT_EQ(readFile(current / "Contents/Info.plist"), "backup");
    EXPECT_EQ(statOf(current / "Contents/MacOS/Tool").st_uid, nobody);
    EXPECT_TRUE(fs::exists(copy)) << "the backup is copied, never moved";
    EXPECT_EQ(besideTheApp(), std::vector<std::string>{"Tool.app"});
}

TEST_F(BundleRestoreTest, AHardLinkInTheAppBeingReplacedDoesNotStopIt)
{
    // Both names share one inode, so a write or change of owner made through the app's name would
    // show in outside/file, which is checked at the end.
    fs::create_hard_link(dir / "outside/file", current / "Contents/MacOS/linked");
    const ToolResult result = runQueued(restoreCommand());
    ASSERT_TRUE(result.succeeded()) << result.output;
    EXPECT_EQ(readFile(current / "Contents/Info.plist"), "backup");
    EXPECT_EQ(readFile(dir / "outside/file"), "outside");
    EXPECT_EQ(statOf(dir / "outside/file").st_uid, 0u);
}

TEST_F(BundleRestoreTest, WhatIsNotAsCheckedIsRefusedByNameAndTheAppThereStays)
{
    struct Case {
        std::string name;
        std::function<std::string()> queue; // queues the command, then changes the world
        std::string refusal;                // the start of the helper's message
    };
    // The refusal texts are built once, before the loop, while the queue functions run inside it.
    // This works because dir, copy and current keep the same paths through every rebuild.
    const std::vector<Case> cases = {
        {"backup changed after its check", [&] {
             const std::string command = restoreCommand();
             writeFile(copy / "Contents/MacOS/Tool", "another program");
             return command;
         }, "The backup changed while it was being restored: " + copy.string()},
        {"a FIFO in the backup", [&] {
             // The FIFO is handed to nobody like the rest of the backup, so its type is what sets
             // it apart, not its owner.
             const std::string command = restoreCommand();
             ::mkfifo((copy / "Contents/Resources/zz").c_str(), 0644);
             ::lchown((copy / "Contents/Resources/zz").c_str(), nobody, nobody);
             return command;
         }, "No longer as planned, so nothing was changed: "},
        {"another owner's file linked into the backup", [&] {
             const std::string command = restoreCommand();
             // The link shares the inode of outside/file, which SetUp leaves with root, so a
             // root-owned file now sits among nobody's.
             fs::create_hard_link(dir / "outside/file", copy / "Contents/Resources/secret");
             return command;
         }, "No longer as planned, so nothing was changed: "},
        {"copy swapped for a link", [&] {
             const std::string command = restoreCommand();
             fs::rename(copy, dir / "moved.app");
             fs::create_directory_symlink(dir / "outside", copy);
             return command;
         }, "No longer as planned, so nothing was changed: " + copy.string()},
        {"app swapped for another folder", [&] {
             const std::string command = restoreCommand();
             fs::rename(current, dir / "moved.app");
             // A real folder with the same name, so it differs from the planned app by identity
             // and content, not by path or type.
             fs::create_directories(current / "Contents");
             return command;
         }, "No longer as planned, so nothing was changed: " + current.string()},
        {"a hidden name that is no restore's", [&] {
             // Built directly because restoreCommand passes a name from stagingName. Nothing is
             // altered afterwards: the name itself is the fault.
             return ApplyCommand::restore(copy, digestOf(copy), current, true, ".profile", true);
         }, "No longer as planned, so nothing was changed: " + (current.parent_path() / ".profile").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, so the fixture is reset by hand here. Emptying
        // the whole folder also clears moved.app and the links planted by the case before.
        TearDown();
        HostileBundles::removeTree(dir.path());
        fs::create_directories(dir.path());
        SetUp();
        const std::string command = c.queue();
        // Taken after the case has made its own change, so any difference later comes from the
        // helper.
        const auto before = snapshot(dir.path());
        const ToolResult result = runQueued(command);
        EXPECT_FALSE(result.succeeded());
        // Searching from position 0 makes this a prefix test: it gives 0 when the output starts
        // with the refusal, and npos otherwise. Cases whose text ends at the colon leave the
        // reported path open.
        EXPECT_EQ(result.output.rfind(c.refusal, 0), 0u) << result.output;
        EXPECT_EQ(differences(before, snapshot(dir.path())), std::vector<std::string>{});
    }
}

} // namespace

// The root-side helper run for real, as root, on real folders: it acts only on the bundle and the
// item that were planned, never through a link, never across file systems, and it thins a binary
// into a new file with the original's owner and group and no set-id bits.
#include "platform/ToolRunner.h"
#include "scan/MachOArchitectures.h"
#include "support/BuiltHelpers.h"
#include "support/HostileBundles.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path helper = BuiltHelpers::folder() / "parvela-apply";

// Device, inode and owner as "device:inode:owner", the form in which the tests hand a planned item
// to the helper. lstat looks at the item itself, so a link put in a folder's place has an identity
// of its own; an item that is not there gives "missing".
std::string identity(const fs::path& item)
{
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0)
        return "missing";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_uid);
}

// Puts "en" ahead of the command word, so the tests list just the command and its operands.
ToolResult apply(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "en");
    return ToolRunner::run(helper, arguments);
}

// Builds one bundle with a French folder and a Universal program, beside a folder outside the
// bundle that no run may touch. The tests plan with identity(), change something, call the helper
// and compare snapshots.
class ParvelaApplyTest : public ::testing::Test {
protected:
    // Also called by tests that empty dir_ between cases, so it has to build the whole tree from
    // nothing.
    void SetUp() override
    {
        bundle_ = dir_ / "Applications/Tool.app";
        writeFile(bundle_ / "Contents/Resources/fr.lproj/a.strings", "a");
        writeFile(bundle_ / "Contents/Resources/fr.lproj/sub/b.strings", "b");
        writeFile(dir_ / "outside/keep/file", "keep");
        // The link sits inside the folder to be removed and leads out of the bundle; a removal
        // that followed it would delete keep/file.
        fs::create_directory_symlink(dir_ / "outside/keep", bundle_ / "Contents/Resources/fr.lproj/link");
        writeFile(bundle_ / "Contents/MacOS/Tool", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
        // Taken once the outside folder is complete, as the state expectOutsideUnchanged compares
        // with.
        outside_ = HostileBundles::snapshot(dir_ / "outside");
    }

    // Reads both identities at the time of the call, so the plan fits the tree as it then is,
    // including what a test added to it.
    ToolResult removeFrench()
    {
        const fs::path folder = bundle_ / "Contents/Resources/fr.lproj";
        return apply({"remove", bundle_.string(), identity(bundle_), "Contents/Resources/fr.lproj", identity(folder)});
    }

    void expectOutsideUnchanged()
    {
        EXPECT_EQ(HostileBundles::differences(outside_, HostileBundles::snapshot(dir_ / "outside")), std::vector<std::string>{});
    }

    TempDir dir_;
    fs::path bundle_;
    HostileBundles::Snapshot outside_;
};

} // namespace

TEST_F(ParvelaApplyTest, RemovesTheFolderAndTheLinksInItWithoutFollowingThem)
{
    const ToolResult result = removeFrench();
    EXPECT_TRUE(result.succeeded()) << result.output;
    // symlink_status does not follow links, so a dangling link left at this path would count as
    // still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_ / "Contents/Resources/fr.lproj")));
    EXPECT_TRUE(fs::exists(bundle_ / "Contents/Resources"));
    expectOutsideUnchanged();
}

TEST_F(ParvelaApplyTest, RefusesWhatIsNoLongerAsPlannedByName)
{
    const fs::path resources = bundle_ / "Contents/Resources";
    const fs::path folder = resources / "fr.lproj";
    struct Case {
        std::string name;
        std::function<void()> change;
        std::string named; // the path the message must name
    };
    // The originals are moved away instead of deleted, so they keep their inodes and nothing new
    // can be given the same one. The last case leaves device and inode alone and changes just the
    // owner, which is part of the identity too.
    const std::vector<Case> cases = {
        {"a folder on the way became a link",
         [&] {
             // The same fr.lproj is still reached by its old path afterwards, with the planned
             // inode, so the change shows only when each folder on the way is examined.
             fs::rename(resources, dir_ / "outside/Resources");
             fs::create_directory_symlink(dir_ / "outside/Resources", resources);
         },
         resources.string()},
        {"the folder was replaced by another one",
         [&] {
             fs::rename(folder, dir_ / "outside/old.lproj");
             writeFile(folder / "other", "x");
         },
         folder.string()},
        {"the folder became a link",
         [&] {
             // The link leads to the very folder that was planned; the item at the path is what
             // must be compared, not its target.
             fs::rename(folder, dir_ / "outside/old.lproj");
             fs::create_directory_symlink(dir_ / "outside/old.lproj", folder);
         },
         folder.string()},
        {"the bundle was replaced", [&] {
             fs::rename(bundle_, dir_ / "outside/Tool.app");
             fs::create_directories(folder);
         },
         bundle_.string()},
        {"the bundle's owner changed", [&] { ASSERT_EQ(::chown(bundle_.c_str(), 65534, 65534), 0); }, bundle_.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh tree at the same path, so the paths computed before the
        // loop remain correct.
        fs::remove_all(dir_.path());
        SetUp();
        // Identities are recorded before the change, as a plan would be, and so are out of date
        // when the helper gets them.
        const std::string plannedBundle = identity(bundle_);
        const std::string plannedFolder = identity(folder);
        c.change();
        // Taken after the change, so a difference found at the end is the helper's doing.
        const HostileBundles::Snapshot everything = HostileBundles::snapshot(dir_.path());
        const ToolResult result =
            apply({"remove", bundle_.string(), plannedBundle, "Contents/Resources/fr.lproj", plannedFolder});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "No longer as planned, so nothing was changed: " + c.named + "\n");
        EXPECT_EQ(HostileBundles::differences(everything, HostileBundles::snapshot(dir_.path())), std::vector<std::string>{});
    }
}

TEST_F(ParvelaApplyTest, RemovesATreeDeeperThanItsOpenFolderLimit)
{
    fs::path deep = bundle_ / "Contents/Resources/fr.lproj";
    // Each level adds two characters, about 600 in all, so the tree is deep while its path stays
    // short enough for a single call.
    for (int i = 0; i < 300; ++i)
        deep /= "d";
    writeFile(deep / "leaf", "x");
    // At the very bottom, so links must still be handled as links when the walk is at its deepest.
    fs::create_directory_symlink(dir_ / "outside/keep", deep / "escape");
    const ToolResult result = removeFrench();
    EXPECT_TRUE(result.succeeded()) << result.output;
    EXPECT_FALSE(fs::exists(bundle_ / "Contents/Resources/fr.lproj"));
    expectOutsideUnchanged();
}

TEST_F(ParvelaApplyTest, AFolderAlreadyGoneCountsAsRemoved)
{
    // Taken while the folder exists; the plan then names something that is gone, which is the
    // state the removal was to reach.
    const std::string plannedFolder = identity(bundle_ / "Contents/Resources/fr.lproj");
    fs::remove_all(bundle_ / "Contents/Resources/fr.lproj");
    const ToolResult result =
        apply({"remove", bundle_.string(), identity(bundle_), "Contents/Resources/fr.lproj", plannedFolder});
    EXPECT_TRUE(result.succeeded()) << result.output;
}

TEST_F(ParvelaApplyTest, ThinsIntoANewFileWithTheOriginalsOwnerAndNoSetIdBits)
{
    const fs::path binary = bundle_ / "Contents/MacOS/Tool";
    // Owner and group differ, so mixing them up would show.
    ASSERT_EQ(::chown(binary.c_str(), 65534, 65533), 0);
    // Changing the owner can clear the set-id bits, so the mode is set after it.
    ASSERT_EQ(::chmod(binary.c_str(), 06755), 0);
    const std::string planned = identity(binary);
    const ArchitectureSet before = MachOArchitectures::read(binary).value();
    ASSERT_EQ(before.size(), 2u);
    // Either name will do, as the expected set is worked out from the one taken here.
    const std::string removed = *before.begin();

    const ToolResult result =
        apply({"thin", bundle_.string(), identity(bundle_), "Contents/MacOS/Tool", planned, removed, "6755"});
    ASSERT_TRUE(result.succeeded()) << result.output;

    ArchitectureSet expected = before;
    expected.erase(removed);
    EXPECT_EQ(MachOArchitectures::read(binary), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(binary.c_str(), &info), 0);
    // The planned mode 6755 has to come out as 0755: the mask 07777 keeps the set-id and sticky
    // bits in the comparison, so a bit carried over would be seen.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65533u);
    // Cuts the inode out of the identity, between its first and last colon: "5:131:65534" gives
    // "131".
    EXPECT_NE(std::to_string(info.st_ino), planned.substr(planned.find(':') + 1, planned.rfind(':') - planned.find(':') - 1))
        << "replaced by a new file, not rewritten in place";
    // rfind with position 0 tests for a prefix, so this finds a file starting with ".vh-" that was
    // left next to the binary.
    for (const auto& entry : fs::directory_iterator(binary.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".vh-", 0), std::string::npos) << entry.path();
}

TEST_F(ParvelaApplyTest, RefusesABinaryThatIsNotAsPlannedOrCannotBeThinned)
{
    const fs::path binary = bundle_ / "Contents/MacOS/Tool";
    // Read once, since SetUp writes the same program for each case.
    const std::string architecture = *MachOArchitectures::read(binary)->begin();
    struct Case {
        std::string name;
        std::function<void()> change;
        std::string message;
    };
    // The messages tell two checks apart: a link or another file is noticed by its identity, while
    // the rewritten file gets past that check and fails when its content is read.
    const std::vector<Case> cases = {
        {"replaced by a link to a file outside",
         [&] {
             fs::remove(binary);
             fs::create_symlink(dir_ / "outside/keep/file", binary);
         },
         "No longer as planned, so nothing was changed: " + binary.string()},
        {"rewritten as something else", [&] { writeFile(binary, "no longer a Mach-O file"); },
         "can't figure out the architecture type of: " + binary.string()},
        {"replaced by another file",
         [&] {
             // Kept elsewhere, so its inode cannot be handed to the new file.
             fs::rename(binary, dir_ / "outside/Tool");
             writeFile(binary, ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
         },
         "No longer as planned, so nothing was changed: " + binary.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.path());
        SetUp();
        const std::string planned = identity(binary);
        c.change();
        const HostileBundles::Snapshot everything = HostileBundles::snapshot(dir_.path());
        // The bundle's identity is read after the change, because none of the cases replaces the
        // bundle; only the binary's is out of date.
        const ToolResult result =
            apply({"thin", bundle_.string(), identity(bundle_), "Contents/MacOS/Tool", planned, architecture, "755"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.message + "\n");
        EXPECT_EQ(HostileBundles::differences(everything, HostileBundles::snapshot(dir_.path())), std::vector<std::string>{});
    }
}

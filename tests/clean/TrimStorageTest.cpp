/*
 * Checks how a bundle's size is measured, on small trees with known file sizes. Each test compares
 * the byte sum and the `complete` flag, which tells a full measurement from one that left
 * something out.
 */
#include "clean/TrimStorage.h"
#include "support/AsUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(TrimStorage, CountsRegularFilesAndNeverFollowsLinks)
{
    TempDir dir;
    const fs::path bundle = dir / "Tool.app";
    writeFile(bundle / "Contents" / "file", std::string(1000, 'a'));
    writeFile(dir / "big", std::string(1'000'000, 'b'));
    fs::create_symlink(dir / "big", bundle / "Contents" / "link");
    // This link leads to the folder that holds the bundle itself, so following it would lead back
    // into the bundle as well as to the big file.
    fs::create_directory_symlink(dir.path(), bundle / "Contents" / "folderLink");

    const TrimStorage measured = TrimStorage::measure(bundle);
    EXPECT_EQ(measured.bytes, 1000);
    EXPECT_TRUE(measured.complete);
}

TEST(TrimStorage, CountsHiddenItemsNestedBundlesAndHardLinksUnderEachName)
{
    TempDir dir;
    const fs::path bundle = dir / "Tool.app";
    writeFile(bundle / "Contents" / ".hidden", std::string(10, 'a'));
    writeFile(bundle / "Contents" / "Frameworks" / "Kit.framework" / "Versions" / "A" / "Kit", std::string(200, 'k'));
    writeFile(bundle / "Contents" / "Resources" / "fr.lproj" / "Main.strings", std::string(3000, 'f'));
    // One file under two names counts twice, which gives 10 + 200 + 3000 + 3000 = 6210. The pipe
    // and the empty folder add nothing and leave the result complete.
    fs::create_hard_link(bundle / "Contents" / "Resources" / "fr.lproj" / "Main.strings", bundle / "Contents" / "twin");
    fs::create_directories(bundle / "Contents" / "Empty");
    ASSERT_EQ(::mkfifo((bundle / "Contents" / "pipe").c_str(), 0600), 0);

    const TrimStorage measured = TrimStorage::measure(bundle);
    EXPECT_EQ(measured.bytes, 10 + 200 + 3000 + 3000);
    EXPECT_TRUE(measured.complete);
}

TEST(TrimStorage, AMissingBundleCannotBeMeasured)
{
    TempDir dir;
    writeFile(dir / "file.app", "x");
    for (const fs::path& bundle : {dir / "Missing.app", dir / "file.app"}) {
        const TrimStorage measured = TrimStorage::measure(bundle);
        EXPECT_EQ(measured.bytes, 0);
        EXPECT_FALSE(measured.complete);
    }
}

TEST(TrimStorage, AnUnreadableFolderMakesTheMeasurementIncomplete)
{
    TempDir dir;
    const fs::path bundle = dir / "Tool.app";
    writeFile(bundle / "Contents" / "visible", std::string(700, 'v'));
    writeFile(bundle / "Contents" / "Locked" / "secret", std::string(5000, 's'));
    // Opens the tree first and closes Locked afterwards; the other way round could open it again.
    // Nobody then reads the 700 bytes but not the 5000.
    openForOthers(bundle / "Contents");
    ::chmod((bundle / "Contents" / "visible").c_str(), 0644);
    ::chmod((bundle / "Contents" / "Locked").c_str(), 0700);

    const ChildOutcome outcome = runAsNobody([&] {
        const TrimStorage measured = TrimStorage::measure(bundle);
        return std::to_string(measured.bytes) + (measured.complete ? " complete" : " incomplete");
    });
    ASSERT_TRUE(outcome.finished) << outcome.text;
    EXPECT_EQ(outcome.text, "700 incomplete");
}

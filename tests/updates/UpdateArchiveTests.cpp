/*
 * Checks that unpacking restores files, folders, links and permissions, and that entries leading
 * out of the target folder are refused. The extraction tests write an archive into a temporary
 * folder, create the output folder themselves and then extract. The last test puts path texts
 * straight to the rules, without an archive.
 */
#include "updates/UpdateFixtures.h"
#include "updates/engine/UpdateArchive.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(UpdateArchive, ExtractsFilesFoldersAndInnerLinksWithProgress)
{
    TempDir dir;
    std::vector<ArchiveEntry> entries = bundleEntries("parVELA.app", "com.example.x", "2.0", "20", "exit 0");
    entries.push_back(folderEntry("parVELA.app/Contents/Resources"));
    // Non-ASCII letters, spaces, quotes and shell characters must come through as a plain file
    // name.
    entries.push_back(fileEntry("parVELA.app/Contents/Resources/Ünïcödé name 'q' $(x).txt", "hello"));
    entries.push_back(linkEntry("parVELA.app/Contents/Current", "Resources"));
    // A symbolic link's target counts from the folder holding the link, so this one reaches
    // Contents/MacOS/parVELA. The hard link below names its target from the top of the archive
    // instead.
    entries.push_back(linkEntry("parVELA.app/Contents/Resources/up", "../MacOS/parVELA"));
    entries.push_back(hardlinkEntry("parVELA.app/Contents/Resources/copy", "parVELA.app/Contents/MacOS/parVELA"));
    writeArchive(dir / "a.tar.gz", entries);
    fs::create_directory(dir / "out");

    std::vector<double> fractions;
    UpdateArchive::extract(dir / "a.tar.gz", dir / "out", [&](double f) { fractions.push_back(f); });

    const fs::path bundle = dir / "out" / "parVELA.app";
    EXPECT_EQ(readFile(bundle / "Contents/Resources/Ünïcödé name 'q' $(x).txt"), "hello");
    EXPECT_EQ(readFile(bundle / "Contents/MacOS/parVELA"), "#!/bin/sh\nexit 0\n");
    // The execute permission has to survive, or the unpacked program could not be started.
    EXPECT_NE(fs::status(bundle / "Contents/MacOS/parVELA").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Reads the stored target text, which shows that the link was kept as a link and not replaced
    // by what it points to.
    EXPECT_EQ(fs::read_symlink(bundle / "Contents/Current"), "Resources");
    EXPECT_EQ(fs::read_symlink(bundle / "Contents/Resources/up"), "../MacOS/parVELA");
    EXPECT_EQ(readFile(bundle / "Contents/Resources/copy"), "#!/bin/sh\nexit 0\n");
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.front(), 0.0);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // Progress may repeat a value but must never fall on its way from 0 to 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

TEST(UpdateArchive, RefusesEntriesThatReachOutside)
{
    struct Case { const char* name; std::vector<ArchiveEntry> entries; };
    // Some cases look harmless as text. "sub/up/.." shortens to "sub", but sub/up is a link to the
    // top folder, so following it ends one level above. "a/../b" would stay inside and is refused
    // all the same, as is a file written through an inner link.
    const Case cases[] = {
        {"absolute path", {fileEntry("/tmp/parvela-outside-abs", "x")}},
        {"dot-dot path", {folderEntry("a"), fileEntry("a/../../outside", "x")}},
        {"dot-dot inside path", {fileEntry("a/../b", "x")}},
        {"absolute link", {linkEntry("link", "/etc")}},
        {"relative link out", {folderEntry("a"), linkEntry("a/link", "../../etc")}},
        {"link at top to parent", {linkEntry("link", "..")}},
        {"chained links out", {folderEntry("sub"), linkEntry("sub/up", ".."), linkEntry("out", "sub/up/..")}},
        {"file through link", {folderEntry("sub"), linkEntry("link", "sub"), fileEntry("link/file", "x")}},
        {"hard link out", {hardlinkEntry("h", "../outside")}},
        {"hard link absolute", {hardlinkEntry("h", "/etc/passwd")}},
        {"device-like entry", {fifoEntry("pipe")}},
        {"empty archive", {}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so leftovers of one cannot affect the next.
        TempDir dir;
        writeArchive(dir / "a.tar.gz", c.entries);
        fs::create_directory(dir / "out");
        try {
            UpdateArchive::extract(dir / "a.tar.gz", dir / "out", [](double) {});
            // Reached only if extract returned normally. The try block, unlike EXPECT_THROW, gives
            // access to the error's code and message.
            ADD_FAILURE() << c.name << ": extracted";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.code, UpdateError::archiveInvalid) << c.name;
            EXPECT_FALSE(error.message.isEmpty()) << c.name;
        }
        // An error alone is not enough, as the file might have been written before the refusal.
        // From "out", the entry "a/../../outside" would land exactly here.
        EXPECT_FALSE(fs::exists(dir / "outside")) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/parvela-outside-abs")) << c.name;
    }
}

TEST(UpdateArchive, RefusesFilesThatAreNoArchive)
{
    TempDir dir;
    writeFile(dir / "a.tar.gz", std::string(1000, 'z'));
    fs::create_directory(dir / "out");
    EXPECT_THROW(UpdateArchive::extract(dir / "a.tar.gz", dir / "out", [](double) {}), UpdateError);
    // A missing archive is reported with the same error type as an unreadable one.
    EXPECT_THROW(UpdateArchive::extract(dir / "missing.tar.gz", dir / "out", [](double) {}), UpdateError);
}

TEST(UpdateArchive, JudgesPathTextsAlone)
{
    EXPECT_TRUE(UpdateArchive::isInsidePath("a/b"));
    EXPECT_TRUE(UpdateArchive::isInsidePath("./a"));
    for (const char* outside : {"", "/a", "..", "a/..", "a/../b", "../a"})
        EXPECT_FALSE(UpdateArchive::isInsidePath(outside)) << outside;
    // The target is resolved from the link's folder: "a/b/link" to "../c" gives "a/c". Reaching
    // the top folder itself is allowed, one step further is not, and an empty target is refused.
    EXPECT_TRUE(UpdateArchive::linkStaysInside("a/b/link", "../c"));
    EXPECT_TRUE(UpdateArchive::linkStaysInside("a/link", ".."));
    EXPECT_FALSE(UpdateArchive::linkStaysInside("a/link", "../.."));
    EXPECT_FALSE(UpdateArchive::linkStaysInside("link", "/x"));
    EXPECT_FALSE(UpdateArchive::linkStaysInside("link", ""));
}

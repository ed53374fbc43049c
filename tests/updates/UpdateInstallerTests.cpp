/*
 * Runs the steps of UpdateInstaller one by one on small bundles built on disk: find the bundle,
 * check its build, stage, swap, discard, relaunch. The executable of a bundle is a shell script,
 * so a test tells the old bundle from the new one by reading the script, and sees a launch by what
 * the script writes. Refusals are told apart by the code of the UpdateError. Each test works in
 * its own TempDir, and only the identifier is shared.
 */
#include "updates/UpdateFixtures.h"
#include "updates/engine/UpdateInstaller.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
const std::string id = "com.example.fixture";
}

TEST(UpdateInstaller, FindsExactlyOneBundleWithTheProgramsIdentifier)
{
    TempDir dir;
    const fs::path good = dir / "good";
    makeBundle(good, "parVELA.app", id, "2", "20", "exit 0");
    // A second folder beside the bundle must not disturb the search, since it is no bundle itself.
    fs::create_directories(good / "__notes");
    EXPECT_EQ(UpdateInstaller::findBundle(good, id), good / "parVELA.app");

    struct Case { const char* name; std::function<void(const fs::path&)> build; };
    // Each case breaks one condition. The link points at the good bundle, which was accepted
    // above, so being a link is the only reason left to refuse it.
    const Case cases[] = {
        {"no bundle", [](const fs::path& f) { fs::create_directories(f / "parVELA"); }},
        {"two bundles", [](const fs::path& f) { makeBundle(f, "a.app", id, "2", "20", ""); makeBundle(f, "b.app", id, "2", "20", ""); }},
        {"other identifier", [](const fs::path& f) { makeBundle(f, "parVELA.app", "com.example.other", "2", "20", ""); }},
        {"no Info.plist", [](const fs::path& f) { fs::create_directories(f / "parVELA.app/Contents"); }},
        {"bundle is a file", [](const fs::path& f) { writeFile(f / "parVELA.app", "x"); }},
        {"bundle is a link", [&](const fs::path& f) { fs::create_directories(f); fs::create_directory_symlink(good / "parVELA.app", f / "parVELA.app"); }},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        c.build(folder);
        try {
            UpdateInstaller::findBundle(folder, id);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.code, UpdateError::archiveInvalid) << c.name;
        }
    }
}

TEST(UpdateInstaller, AcceptsOnlyTheOfferedBuildAndOnlyWhenItIsNewer)
{
    TempDir dir;
    struct Case { const char* inside; const char* offered; const char* installed; bool accepted; };
    // A build has to pass two comparisons: equal to the offer and above the installed build.
    // "20.0" equals the offered "20" and is above "10"; "20" matches its offer but counts as 20.0,
    // which is below the installed "20.1".
    const Case cases[] = {
        {"20", "20", "10", true},
        {"2.4.1", "2.4.1", "2.4", true},
        {"20.0", "20", "10", true},   // the feed's own comparison: a missing part counts as 0
        {"9", "20", "10", false},     // an old release under a new label
        {"21", "20", "10", false},    // newer, but not what was offered
        {"10", "10", "10", false},    // the installed build again
        {"9", "9", "10", false},      // older than the installed build
        {"", "20", "10", false},      // no build at all
        {"20", "20", "20.1", false},
    };
    for (const Case& c : cases) {
        // The three builds together name the folder, so no two cases share one; the case without a
        // build gets "-20-10".
        const std::string name = std::string(c.inside) + "-" + c.offered + "-" + c.installed;
        const fs::path bundle = makeBundle(dir / name, "parVELA.app", id, "2", c.inside, "");
        try {
            const QString build = UpdateInstaller::requireNewerBuild(bundle, QString::fromLatin1(c.offered),
                                                                     QString::fromLatin1(c.installed));
            EXPECT_TRUE(c.accepted) << name << ": accepted";
            // The result is the build as the bundle spells it, not as the feed does: "20.0" comes
            // back for the offered "20".
            EXPECT_EQ(build, QString::fromLatin1(c.inside)) << name;
        } catch (const UpdateError& error) {
            EXPECT_FALSE(c.accepted) << name << ": " << error.message.toStdString();
            EXPECT_EQ(error.code, UpdateError::archiveInvalid) << name;
        }
    }
}

TEST(UpdateInstaller, SwapsTheNewBundleIntoPlaceAndKeepsTheOldAside)
{
    TempDir dir;
    const fs::path bundle = makeBundle(dir / "Applications", "parVELA.app", id, "1", "10", "echo old");
    const fs::path staging = UpdateInstaller::makeStagingFolder(bundle);
    // A sibling of the bundle normally lies on the same file system, which a rename needs.
    EXPECT_EQ(staging.parent_path(), bundle.parent_path());
    // rfind with position 0 only matches at the start, so this is a prefix test; the rest of the
    // name is left open.
    EXPECT_EQ(staging.filename().string().rfind(".parVELA.app.update-", 0), 0u);
    const fs::path replacement = makeBundle(staging, "parVELA.app", id, "2", "20", "echo new");

    UpdateInstaller::replace(bundle, replacement);
    EXPECT_EQ(readFile(bundle / "Contents/MacOS/parVELA"), "#!/bin/sh\necho new\n");
    // The two bundles trade places: the old one now lies at the path of the replacement, inside
    // the staging folder. Discarding that folder therefore deletes the old version and must come
    // after the swap.
    EXPECT_EQ(readFile(replacement / "Contents/MacOS/parVELA"), "#!/bin/sh\necho old\n");
    UpdateInstaller::discard(staging);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Applications"), fs::directory_iterator()), 1);
}

TEST(UpdateInstaller, ReplaceFailureLeavesTheBundleUnchanged)
{
    TempDir dir;
    const fs::path bundle = makeBundle(dir.path(), "parVELA.app", id, "1", "10", "echo old");
    try {
        UpdateInstaller::replace(bundle, dir / "missing.app");
        ADD_FAILURE() << "replaced with a missing bundle";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.code, UpdateError::installFailed);
    }
    // The old bundle has to be at its place again, or still, after the error; a swap that first
    // moved it away and then failed would show here.
    EXPECT_EQ(readFile(bundle / "Contents/MacOS/parVELA"), "#!/bin/sh\necho old\n");
}

TEST(UpdateInstaller, AFolderTheUserCannotWriteCannotBeUpdatedFromHere)
{
    TempDir dir;
    const fs::path bundle = makeBundle(dir / "Applications", "parVELA.app", id, "1", "10", "");
    // Others need to pass through the outer folder to reach the bundle. Otherwise the child could
    // fail on the lookup and not on the missing write permission.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(dir / "Applications", fs::perms(0755));   // owned by root: nobody may not write
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The change of user happens in a child process, because a process that gives up root this way
    // cannot take it back for the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. The child reports by exit code: 0 for the expected error, 1 for no error, 2 for
        // another code, 3 when the user could not be changed. _exit runs no destructors, so the
        // child does not remove the TempDir the parent still uses.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        try {
            UpdateInstaller::makeStagingFolder(bundle);
            ::_exit(1);
        } catch (const UpdateError& error) {
            ::_exit(error.code == UpdateError::notInstallable ? 0 : 2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UpdateInstaller, RelaunchStartsTheBundlesExecutable)
{
    TempDir dir;
    const fs::path marker = dir / "relaunched";
    const fs::path bundle = makeBundle(dir.path(), "parVELA.app", id, "1", "10", "echo started > '" + marker.string() + "'");
    ASSERT_TRUE(UpdateInstaller::relaunch(bundle));
    // The shell creates the marker before echo has written to it, so the wait also checks the
    // content and not just that the file exists.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(marker) && readFile(marker) == "started\n"; }, 30s));

    const fs::path broken = dir / "broken.app";
    // A Contents folder with neither Info.plist nor executable: relaunch answers with false here
    // instead of throwing.
    fs::create_directories(broken / "Contents");
    EXPECT_FALSE(UpdateInstaller::relaunch(broken));
}

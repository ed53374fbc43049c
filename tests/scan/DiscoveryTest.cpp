/*
 * Checks which app bundles a search of the Applications folders finds, in which spelling and in
 * which order. collectApps walks one root, appends to the caller's list and calls back once for
 * each find; discoverApps does this for several roots and then drops duplicates; discoveryRoots
 * supplies the default folders. The test trees hold little more than Info.plist files.
 */
#include "platform/OwnBundle.h"
#include "scan/BundleScannerDiscovery.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace BundleScanner;

namespace {

// Writes an Info.plist but no program file, so a bundle is admitted even if its executable is
// missing.
void makeApp(const fs::path& bundle, const std::string& identifier = "com.example.app")
{
    BundleBuilder(bundle).info({{"CFBundleExecutable", std::string("App")}, {"CFBundleIdentifier", identifier}});
}

// The comparison is purely textual and follows no links, so a resolved path would show up as a
// difference. A set is used because the order of a folder listing is not fixed.
std::set<std::string> relativeSet(const std::vector<fs::path>& apps, const fs::path& base)
{
    std::set<std::string> names;
    for (const auto& app : apps)
        names.insert(app.lexically_relative(base).string());
    return names;
}

} // namespace

TEST(Discovery, CollectsAdmittedBundlesByTheFolderRules)
{
    TempDir dir;
    const fs::path root = dir / "Applications";
    makeApp(root / "A.app");
    makeApp(root / "Utilities/B.app");
    makeApp(root / "Utilities/C.app");
    // Lies inside C.app and must not be listed, because the search does not descend into a bundle
    // it has found.
    makeApp(root / "Utilities/C.app/Contents/Helpers/Nested.app");
    makeApp(root / "Deep/er/and/deeper/Tool.APP");
    fs::create_directory_symlink(root / "A.app", root / "Link.app");
    makeApp(dir / "Elsewhere/D.app");
    fs::create_directory_symlink(dir / "Elsewhere", root / "LinkedFolder");
    makeApp(root / ".hidden/E.app");
    makeApp(root / ".F.app");
    fs::create_directories(root / "Incomplete.app/Contents");
    writeFile(root / "file.app", "not a folder");
    makeApp(root / "Own Copy.app", OwnBundle::ownID);
    makeApp(root / "Running.app");
    fs::create_directories(root / "Empty Folder");

    // The entry put in beforehand makes five entries from four finds.
    std::vector<fs::path> apps{"/already/there.app"};
    int found = 0;
    collectApps(root, apps, [&] { ++found; }, root / "Running.app");
    EXPECT_EQ(found, 4);
    ASSERT_EQ(apps.size(), 5u);
    EXPECT_EQ(apps.front(), "/already/there.app") << "the caller's list is appended to";
    apps.erase(apps.begin());
    EXPECT_EQ(relativeSet(apps, root),
              (std::set<std::string>{"A.app", "Utilities/B.app", "Utilities/C.app", "Deep/er/and/deeper/Tool.APP"}));
    for (const auto& app : apps)
        EXPECT_TRUE(app.string().starts_with(root.string())) << "listed as found, not resolved: " << app;

    std::vector<fs::path> none;
    collectApps(dir / "missing", none, [&] { ++found; });
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(found, 4);
}

TEST(Discovery, RunsOverAllRootsAndDropsDuplicates)
{
    TempDir dir;
    makeApp(dir / "System Apps/One.app");
    makeApp(dir / "System Apps/Two.app");
    makeApp(dir / "home/Applications/Three.app");
    const std::vector<fs::path> roots{dir / "System Apps", dir / "home/Applications", dir / "System Apps/",
                                      dir / "home/./Applications", dir / "nowhere"};
    int found = 0;
    const auto apps = discoverApps(roots, [&] { ++found; });
    // The first two roots are repeated in another spelling, so their bundles are announced twice:
    // 2 + 1 + 2 + 1 + 0 = 6.
    EXPECT_EQ(found, 6) << "every find is announced before duplicates are removed";
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(relativeSet({apps[0], apps[1]}, dir.path()), (std::set<std::string>{"System Apps/One.app", "System Apps/Two.app"}));
    EXPECT_EQ(apps[2], dir / "home/Applications/Three.app") << "the first root's bundles come first";
}

TEST(Discovery, RootsAreTheSystemAndTheHomeApplicationsFolders)
{
    TempDir dir;
    const char* previous = std::getenv("HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    const auto roots = discoveryRoots();
    if (previous)
        ::setenv("HOME", saved.c_str(), 1);
    // dir / "Applications" was never created, so a root is named whether or not it exists.
    EXPECT_EQ(roots, (std::vector<fs::path>{"/Applications", dir / "Applications"}));
}

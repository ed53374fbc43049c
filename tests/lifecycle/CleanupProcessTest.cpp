/*
 * Checks which running processes count as part of a given app bundle, using made-up process
 * records and a small tree of real folders and links. The path test covers how a bundle path is
 * resolved when parts of it are links or missing. The matching test then asks each record two
 * questions, whether it belongs to the bundle and whether it is its main process. The last test
 * covers equality and hashing, which have to agree for records to be kept in an unordered set.
 */
#include "lifecycle/CleanupProcess.h"
#include "scan/PathPolicy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Apps/Name.app, Apps/Name.app Extra.app, Real/Target.app with the link Apps/Link.app to it, the
// folder link Linked → Real, a dangling link and a bundle whose name is written in NFC on disk.
class BundleTree {
public:
    BundleTree()
    {
        // Expected paths are joined to this root and compared with resolved ones, so a link in the
        // temporary folder's own path has to be resolved first.
        root_ = PathPolicy::canonical(dir_.path());
        fs::create_directories(root_ / "Apps/Name.app/Contents/MacOS");
        fs::create_directories(root_ / "Apps/Name.app Extra.app/Contents/MacOS");
        fs::create_directories(root_ / "Real/Target.app/Contents/MacOS");
        // The two bytes are the single composed letter é in UTF-8. The matching test asks for the
        // same name in its decomposed form.
        fs::create_directories(root_ / "Apps/Caf\xC3\xA9.app/Contents/MacOS");
        fs::create_symlink(root_ / "Real/Target.app", root_ / "Apps/Link.app");
        fs::create_directory_symlink(root_ / "Real", root_ / "Linked");
        // The target is never created, so the link exists but cannot be resolved.
        fs::create_symlink(root_ / "nowhere", root_ / "Apps/Dangling.app");
    }
    // Only joins the paths; the result need not exist, which the cases for missing bundles rely
    // on.
    fs::path operator/(const std::string& relative) const { return root_ / relative; }
    const fs::path& root() const { return root_; }

private:
    TempDir dir_;
    fs::path root_;
};

} // namespace

// For Linked/Moved/Deep.app, Linked exists and becomes Real, while Moved/Deep.app does not exist
// and is appended as given. A dangling link keeps its own name, and a trailing separator is
// dropped.
TEST(CleanupBundlePath, ResolvesTheExistingPartAndKeepsAMissingTail)
{
    BundleTree tree;
    const std::string root = tree.root().string();
    struct Case {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {root + "/Apps/Name.app", root + "/Apps/Name.app"},
        {root + "/Apps/Link.app", root + "/Real/Target.app"},
        {root + "/Apps/Link.app/Contents/MacOS", root + "/Real/Target.app/Contents/MacOS"},
        {root + "/Linked/Moved/Deep.app", root + "/Real/Moved/Deep.app"},
        {root + "/Linked/Target.app/", root + "/Real/Target.app"},
        {root + "/Apps/Dangling.app", root + "/Apps/Dangling.app"},
        {"/parvela-nonexistent-root/Some.app", "/parvela-nonexistent-root/Some.app"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanupBundlePath::physical(c.given), c.expected) << c.given;
}

TEST(CleanupProcess, MatchesProcessesToBundles)
{
    BundleTree tree;
    const fs::path name = tree / "Apps/Name.app";
    // A plain e followed by the combining acute accent: other bytes than the name on disk, but
    // canonically the same text.
    const std::string nfd = "Cafe\xCC\x81.app";
    // The given path is the bundle asked about. Bundle and executable are what the process record
    // holds, either of which may be absent, and the two flags are the expected answers.
    struct Case {
        const char* what;
        fs::path given;
        std::optional<fs::path> bundle;
        std::optional<fs::path> executable;
        bool belongs;
        bool main;
    };
    // Names must match by whole path components: Name.app2 begins with Name.app but is another
    // app. A process without a bundle is main only if its executable lies directly in
    // Contents/MacOS, not in a subfolder or in Helpers. A process that reports another bundle can
    // still belong through its executable, but is never main.
    const Case cases[] = {
        {"the bundle itself", name, name, name / "Contents/MacOS/Name", true, true},
        {"given with a trailing separator", tree / "Apps/Name.app/", name, name / "Contents/MacOS/Name", true, true},
        {"another app whose name starts alike", name, tree / "Apps/Name.app Extra.app",
         tree / "Apps/Name.app Extra.app/Contents/MacOS/Extra", false, false},
        {"a name that only extends the path", name, tree / "Apps/Name.app2", tree / "Apps/Name.app2/Contents/MacOS/x",
         false, false},
        {"a link to the bundle", tree / "Apps/Link.app", tree / "Real/Target.app",
         tree / "Real/Target.app/Contents/MacOS/Target", true, true},
        {"a record through a linked folder", tree / "Real/Target.app", tree / "Linked/Target.app", std::nullopt, true,
         true},
        {"a bundle that no longer exists", tree / "Apps/Gone.app", tree / "Apps/Gone.app", std::nullopt, true, true},
        {"a missing bundle below a linked folder", tree / "Linked/Gone.app", tree / "Real/Gone.app", std::nullopt, true,
         true},
        {"bundle-less executable in Contents/MacOS", name, std::nullopt, name / "Contents/MacOS/tool", true, true},
        {"bundle-less executable in Contents/Helpers", name, std::nullopt, name / "Contents/Helpers/tool", true, false},
        {"bundle-less executable below Contents/MacOS", name, std::nullopt, name / "Contents/MacOS/sub/tool", true,
         false},
        {"bundle-less executable outside", name, std::nullopt, tree / "bin/tool", false, false},
        {"a nested application", name, name / "Contents/Library/Inner.app",
         name / "Contents/Library/Inner.app/Contents/MacOS/Inner", true, false},
        {"another bundle, executable inside", name, tree / "Apps/Other.app", name / "Contents/MacOS/Name", true, false},
        {"neither bundle nor executable", name, std::nullopt, std::nullopt, false, false},
        {"canonically equivalent name", tree / ("Apps/" + nfd), tree / "Apps/Caf\xC3\xA9.app", std::nullopt, true,
         true},
    };
    for (const auto& c : cases) {
        // The process number and the missing launch time are the same in every case, so the
        // answers differ by paths alone.
        const CleanupProcess process{42, std::nullopt, c.bundle, c.executable, false};
        EXPECT_EQ(process.belongs(c.given), c.belongs) << c.what;
        EXPECT_EQ(process.isMain(c.given), c.main) << c.what;
    }
}

TEST(CleanupProcess, EqualityAndHashCoverAllFiveFields)
{
    const CleanupProcess::TimePoint launched{std::chrono::seconds(1'700'000'000)};
    const CleanupProcess base{7, launched, fs::path("/A/X.app"), fs::path("/A/X.app/Contents/MacOS/X"), false};
    // Each variant changes exactly one field of the base, by another value or by leaving an
    // optional empty, so a field left out of the comparison makes its variant equal to the base.
    const CleanupProcess variants[] = {
        {8, launched, base.bundle, base.executable, false},
        {7, launched + std::chrono::milliseconds(10), base.bundle, base.executable, false},
        {7, std::nullopt, base.bundle, base.executable, false},
        {7, launched, fs::path("/A/Y.app"), base.executable, false},
        {7, launched, std::nullopt, base.executable, false},
        {7, launched, base.bundle, fs::path("/A/X.app/Contents/MacOS/Y"), false},
        {7, launched, base.bundle, std::nullopt, false},
        {7, launched, base.bundle, base.executable, true},
    };
    const CleanupProcess copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(std::hash<CleanupProcess>{}(copy), std::hash<CleanupProcess>{}(base));

    // The base and its copy collapse into one entry, and the eight variants add one each, which
    // makes nine. Variants may share a hash, since the set still tells them apart by equality.
    std::unordered_set<CleanupProcess> all{base, copy};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        all.insert(variant);
    }
    EXPECT_EQ(all.size(), 1 + std::size(variants));

    // Two absent values compare as equal, so records that know nothing but the process number can
    // still match.
    const CleanupProcess noTimes{7, std::nullopt, std::nullopt, std::nullopt, false};
    EXPECT_EQ(noTimes, (CleanupProcess{7, std::nullopt, std::nullopt, std::nullopt, false}));
}

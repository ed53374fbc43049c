/*
 * Checks the single walk through a bundle that gathers code binaries, language folders with their
 * bytes, protected languages and issues. Each test builds a bundle, passes it with its Info.plist
 * to inventory() and compares the lists, usually with paths made relative to the resolved bundle.
 * The main program is judged separately from the walk, and its issue comes first. Problems are
 * recorded as issues and the walk goes on, so the tests also check what was still found
 * afterwards.
 */
#include "scan/BundleScannerInventory.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/PathPolicy.h"
#include "support/AsUser.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace BundleScanner;

namespace {

const std::string linkOutside = "Verweis außerhalb des App-Pakets wurde nicht verfolgt.";

const std::string& universalBinary() { return ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()); }
const std::string& armBinary() { return ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable()); }
const std::string& armLibrary() { return ToolchainBinaries::bytes(ToolchainBinaries::arm64Library()); }

// inventory() takes the plist as an argument, so it has to be read first, here from the same
// bundle.
ScanInventory inventoryOf(const fs::path& bundle)
{
    return inventory(bundle, PathPolicy::bundleInfo(bundle));
}

// Keeps the order in which the issues were reported, which some tests rely on. `base` must be the
// resolved path, because the issues carry resolved paths and the comparison is textual.
std::vector<std::pair<std::string, std::string>> issuePairs(const ScanInventory& inv, const fs::path& base)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& issue : inv.issues)
        pairs.emplace_back(fs::path(issue.path).lexically_relative(base).string(), issue.message);
    return pairs;
}

// The map sorts by path and so loses the order of the walk. A test that cares about the order has
// to read inv.binaries itself.
std::map<std::string, std::int64_t> binariesOf(const ScanInventory& inv, const fs::path& base)
{
    std::map<std::string, std::int64_t> binaries;
    for (const auto& [path, size] : inv.binaries)
        binaries[path.lexically_relative(base).string()] = size;
    return binaries;
}

} // namespace

// fr is 100 + 200 + 5 = 305, since hidden files count too. ja adds the empty folder in the app to
// the framework's 300 bytes, so one language is summed over the whole bundle. The folder English
// is booked under en, while French keeps its own name.
TEST(Inventory, FindsBinariesLocalesAndOutsideLinksInOneWalk)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Sample.app", "Sample", universalBinary());
    // The same program bytes lie in Contents/Resources and in Contents/Helpers, but only the copy
    // in Helpers is expected as a binary. The file "tiny" has three bytes, too few for the
    // four-byte number that starts a Mach-O file, and must be passed over without an issue.
    app.lproj("Contents/Resources", "fr", {100, 200})
        .lproj("Contents/Resources", "ja")
        .lproj("Contents/Resources", "English", {50})
        .lproj("Contents/Resources", "French", {70})
        .file("Contents/Resources/fr.lproj/.hidden", 5)
        .file("Contents/Resources/de.lproj/Nested.lproj/inner.strings", 40)
        .file("Contents/Resources/Tool", armBinary())
        .file("Contents/Helpers/Tool", armBinary())
        .file("Contents/MacOS/tiny", std::string("\xCF\xFA\xED", 3))
        .file("Contents/PlugIns/readme.txt", 12)
        .link("Contents/Resources/lib", "/usr/lib")
        .link("Contents/Resources/alias.lproj", "fr.lproj");
    const fs::path kit = app.framework("Kit", armLibrary());
    app.file(kit / "Resources/ja.lproj/Main.nib", 300);

    const ScanInventory inv = inventoryOf(app.path());
    const fs::path root = PathPolicy::canonical(app.path());

    EXPECT_EQ(binariesOf(inv, root), (std::map<std::string, std::int64_t>{
                                         {"Contents/MacOS/Sample", static_cast<std::int64_t>(universalBinary().size())},
                                         {"Contents/Helpers/Tool", static_cast<std::int64_t>(armBinary().size())},
                                         {"Contents/Frameworks/Kit.framework/Versions/A/Kit",
                                          static_cast<std::int64_t>(armLibrary().size())},
                                     }));
    // Nested .lproj bytes go to the outermost folder; links (alias.lproj, the framework's own) count nothing.
    EXPECT_EQ(inv.locales, (std::map<std::string, std::int64_t>{
                               {"fr", 305}, {"ja", 300}, {"en", 50}, {"French", 70}, {"de", 40}, {"Nested", 0}}));
    // Only the link to /usr/lib is reported. alias.lproj and the framework's links stay inside the
    // bundle and raise nothing.
    EXPECT_EQ(issuePairs(inv, root), (std::vector<std::pair<std::string, std::string>>{
                                         {"Contents/Resources/lib", linkOutside}}));
    EXPECT_TRUE(inv.protectedLanguages.empty());
    // A lower bound, because the exact number depends on what the builder creates besides the
    // listed files.
    EXPECT_GE(inv.itemsWalked, 25u);
}

// The region fr_CA is reduced to its language, so it protects fr together with its regional forms.
// A region that is not a string and a plist without the key are passed over without an issue.
TEST(Inventory, DevelopmentRegionsOfEveryInfoPlistProtectTheirLanguage)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Regions.app", "Regions", armBinary());
    app.plist("Contents/PlugIns/Share.appex/Contents/Info.plist", {{"CFBundleDevelopmentRegion", std::string("fr_CA")}},
              PlistFormat::binary)
        .plist("Contents/Frameworks/X.framework/Resources/Info.plist", {{"CFBundleDevelopmentRegion", std::int64_t{7}}})
        .plist("Contents/Helpers/Other.app/Contents/Info.plist", {{"CFBundleExecutable", std::string("Other")}})
        .lproj("Contents/Resources", "fr", {10})
        .lproj("Contents/Resources", "fr-CA", {10})
        .lproj("Contents/Resources", "fr_CA", {10})
        .lproj("Contents/Resources", "it", {10});

    const ScanInventory inv = inventoryOf(app.path());
    EXPECT_TRUE(inv.issues.empty()) << inv.issues.front().message;
    EXPECT_EQ(inv.protectedLanguages, (std::set<std::string>{"fr"}));
    // The inventory returns only what the plists add, so the fixed set has to be merged in before
    // a folder can be judged.
    std::set<std::string> protectedSet{"de", "en", "base"};
    protectedSet.insert(inv.protectedLanguages.begin(), inv.protectedLanguages.end());
    for (const char* code : {"fr", "fr-CA", "fr_CA"})
        EXPECT_FALSE(isRemovableLanguage(code, protectedSet)) << code;
    EXPECT_TRUE(isRemovableLanguage("it", protectedSet));
}

TEST(Inventory, UnknownDevelopmentRegionIsAnIssue)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Elves.app", "Elves", armBinary());
    // The issue names the Info.plist holding the value and repeats the value unchanged, so the
    // user can find it.
    app.info({{"CFBundleExecutable", std::string("Elves")}, {"CFBundleDevelopmentRegion", std::string("Elvish")}},
             PlistFormat::binary);
    const ScanInventory inv = inventoryOf(app.path());
    const fs::path root = PathPolicy::canonical(app.path());
    EXPECT_EQ(issuePairs(inv, root), (std::vector<std::pair<std::string, std::string>>{
                                         {"Contents/Info.plist",
                                          "Unbekannte Basissprache – keine automatische Änderung: Elvish"}}));
}

TEST(Inventory, ChecksTheMainExecutable)
{
    struct Case {
        const char* label;
        // Absent means that the key is left out of the plist altogether.
        std::optional<std::string> executable;
        std::string issuePath; // relative to the folder holding the bundle
        std::string message;
    };
    const std::vector<Case> cases{
        {"no executable key", std::nullopt, "Main.app", "CFBundleExecutable fehlt."},
        {"missing file", std::string("Gone"), "Main.app/Contents/MacOS/Gone", "Hauptprogramm fehlt."},
        // Contents/MacOS/../../bin/sh is Main.app/bin/sh: inside the bundle, and not there.
        {"../../bin/sh", std::string("../../bin/sh"), "Main.app/Contents/MacOS/../../bin/sh", "Hauptprogramm fehlt."},
        {"../../../outside", std::string("../../../outside"), "Main.app/Contents/MacOS/../../../outside",
         "Hauptprogramm verweist außerhalb der App."},
        {"absolute-looking", std::string("/../../../../../../../../bin/sh"),
         "Main.app/Contents/MacOS//../../../../../../../../bin/sh", "Hauptprogramm verweist außerhalb der App."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // "../../../outside" climbs from Contents/MacOS through Contents and Main.app to this
        // file. It exists and is a real program, so the expected issue can only be about its place
        // and not about a missing file.
        writeFile(dir / "outside", armBinary());
        BundleBuilder app(dir / "Main.app");
        PlistDict info{{"CFBundleName", std::string("Main")}};
        if (c.executable)
            info["CFBundleExecutable"] = *c.executable;
        app.info(info).file("Contents/MacOS/Real", armBinary());
        const ScanInventory inv = inventoryOf(app.path());
        const fs::path base = PathPolicy::canonical(dir.path());
        ASSERT_EQ(inv.issues.size(), 1u) << c.label;
        // Compared as a raw string: the issue keeps the `..` parts and the double slash from
        // joining the value to Contents/MacOS/.
        EXPECT_EQ(inv.issues[0].path, (base / c.issuePath).string()) << c.label;
        EXPECT_EQ(inv.issues[0].message, c.message) << c.label;
        EXPECT_EQ(inv.binaries.size(), 1u) << c.label << ": Contents/MacOS/Real is still a code binary";
    }
}

// The check of the main program and the walk each report the link, in this order. Since the link
// is not followed, no binary is recorded.
TEST(Inventory, MainExecutableLinkedOutsideIsReportedTwice)
{
    TempDir dir;
    BundleBuilder app(dir / "Linked.app");
    app.info({{"CFBundleExecutable", std::string("Linked")}}).link("Contents/MacOS/Linked", "/bin/sh");
    const ScanInventory inv = inventoryOf(app.path());
    const fs::path root = PathPolicy::canonical(app.path());
    EXPECT_EQ(issuePairs(inv, root), (std::vector<std::pair<std::string, std::string>>{
                                         {"Contents/MacOS/Linked", "Hauptprogramm verweist außerhalb der App."},
                                         {"Contents/MacOS/Linked", linkOutside}}));
    EXPECT_TRUE(inv.binaries.empty());
}

TEST(Inventory, OtherFileTypesAndUnreadableContentsAreIssues)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Odd.app", "Odd", armBinary());
    // Opening a pipe for reading blocks while nobody writes to it, so a scan that looked into it
    // like a normal file would hang here instead of reporting it.
    app.fifo("Contents/Resources/pipe");
    const fs::path root = PathPolicy::canonical(app.path());
    EXPECT_EQ(issuePairs(inventoryOf(app.path()), root),
              (std::vector<std::pair<std::string, std::string>>{{"Contents/Resources/pipe", "Nicht unterstützter Dateityp."}}));

    // A Contents folder that is a link is not walked at all; the executable it leads to lies outside.
    BundleBuilder other(dir / "Other.app");
    fs::rename(other.contents(), dir / "RealContents");
    fs::create_symlink(dir / "RealContents", other.contents());
    // The plist is still read through the link. Otherwise the first issue would be the missing
    // CFBundleExecutable key and not the program outside.
    writePlist(dir / "RealContents/Info.plist", {{"CFBundleExecutable", std::string("Other")}});
    writeFile(dir / "RealContents/MacOS/Other", armBinary());
    const ScanInventory inv = inventoryOf(other.path());
    const std::string contents = (PathPolicy::canonical(other.path()) / "Contents").string();
    ASSERT_EQ(inv.issues.size(), 2u);
    EXPECT_EQ(inv.issues[0].message, "Hauptprogramm verweist außerhalb der App.");
    EXPECT_EQ(inv.issues[1].path, contents);
    EXPECT_EQ(inv.issues[1].message, "Verzeichnis konnte nicht vollständig gelesen werden: " + contents);
    EXPECT_TRUE(inv.binaries.empty());
}

// A folder that cannot be listed and a file that cannot be opened each give one issue with the
// system's error text. The readable rest of the bundle is still counted.
TEST(Inventory, UnreadableFoldersAndBinariesAreReportedAndTheWalkGoesOn)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Locked.app", "Locked", armBinary());
    app.lproj("Contents/Resources/Closed", "it", {10})
        .lproj("Contents/Resources", "fr", {20})
        .file("Contents/Helpers/Secret", armBinary());
    ::chmod((app / "Contents/Resources/Closed").c_str(), 0700);
    ::chmod((app / "Contents/Helpers/Secret").c_str(), 0600);
    // Everything the other user has to reach gets its mode set below, while Closed and Secret stay
    // limited to their owner.
    openForOthers(app.path());
    for (const char* path : {"", "Contents", "Contents/Resources", "Contents/Resources/fr.lproj", "Contents/MacOS",
                             "Contents/Helpers"})
        ::chmod((app / path).c_str(), 0755);
    // These files have no execute bit, yet the main program counts as a binary: being readable is
    // enough.
    for (const char* path : {"Contents/Info.plist", "Contents/MacOS/Locked", "Contents/Resources/fr.lproj/Localizable-0.strings"})
        ::chmod((app / path).c_str(), 0644);

    const fs::path root = PathPolicy::canonical(app.path());
    // Permission bits do not stop root, so the scan has to run as an unprivileged user to meet the
    // errors. The findings come back as one string, which the checks below search line by line.
    const ChildOutcome outcome = runAsNobody([&] {
        const ScanInventory inv = inventoryOf(app.path());
        std::string text;
        for (const auto& [rel, message] : issuePairs(inv, root))
            text += rel + " | " + message + "\n";
        text += "binaries " + std::to_string(inv.binaries.size()) + "\n";
        // -1 separates a language that was not found from one found with 0 bytes.
        text += "fr " + std::to_string(inv.locales.count("fr") ? inv.locales.at("fr") : -1) + "\n";
        return text;
    });
    ASSERT_TRUE(outcome.finished) << outcome.text;
    const std::string closed = (root / "Contents/Resources/Closed").string();
    const std::string secret = (root / "Contents/Helpers/Secret").string();
    EXPECT_NE(outcome.text.find("Contents/Resources/Closed | " + closed + ": Permission denied\n"), std::string::npos)
        << outcome.text;
    EXPECT_NE(outcome.text.find("Contents/Helpers/Secret | " + secret + ": Permission denied\n"), std::string::npos)
        << outcome.text;
    // Only the main program is left, since Secret could not be read to tell what it is.
    EXPECT_NE(outcome.text.find("binaries 1\n"), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("fr 20\n"), std::string::npos) << outcome.text;
}

// Folders with more entries than the walk reads ahead, binaries among plain files, a pipe and a
// subfolder in the middle: the binaries come in the order a plain walk of the same tree meets them.
TEST(Inventory, FoldersLargerThanTheReadAheadAreWalkedInListingOrder)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Many.app", "Many", universalBinary());
    // The numbers ending in 3, from 3 to 143, are libraries, which makes 15. The others are plain
    // text of 1 to 150 bytes.
    for (int i = 0; i < 150; ++i)
        app.file("Contents/Frameworks/Many/item-" + std::to_string(i), i % 10 == 3 ? armLibrary() : std::string(i + 1, 'x'));
    app.fifo("Contents/Frameworks/Many/pipe")
        .file("Contents/Frameworks/Many/Sub/inner", armBinary())
        .lproj("Contents/Frameworks/Many", "fr", std::vector<std::size_t>(100, 10));
    // One hundred real programs that must not appear in the result, because they lie below
    // Contents/Resources.
    for (int i = 0; i < 100; ++i)
        app.file("Contents/Resources/Assets/asset-" + std::to_string(i), armBinary());

    const ScanInventory inv = inventoryOf(app.path());
    const fs::path root = PathPolicy::canonical(app.path());
    std::vector<std::string> expected;
    // The order of a listing is not defined but stays the same for an unchanged tree, so the
    // expected list comes from a second walk and neither list is sorted.
    for (const auto& item : fs::recursive_directory_iterator(root / "Contents")) {
        const std::string rel = item.path().lexically_relative(root).string();
        std::string head(4, '\0');
        // The file type is tested first, so the pipe is never opened. The read puts the first four
        // bytes into head, and a shorter file leaves zero bytes there that match neither kind of
        // binary.
        if (item.is_regular_file() && !rel.starts_with("Contents/Resources")
            && (std::ifstream(item.path(), std::ios::binary).read(head.data(), 4), head == armBinary().substr(0, 4)
                || head == universalBinary().substr(0, 4)))
            expected.push_back(rel);
    }
    std::vector<std::string> found;
    for (const auto& [path, size] : inv.binaries)
        found.push_back(path.lexically_relative(root).string());
    EXPECT_EQ(found, expected);
    // The main program, the 15 libraries and Sub/inner.
    EXPECT_EQ(found.size(), 1u + 15u + 1u);
    EXPECT_EQ(inv.locales.at("fr"), 1000);
    EXPECT_EQ(issuePairs(inv, root), (std::vector<std::pair<std::string, std::string>>{
                                         {"Contents/Frameworks/Many/pipe", "Nicht unterstützter Dateityp."}}));
}

// Only real folders are listed, and only the outermost ones: the link, the plain file named
// file.lproj and inner.lproj inside fr.lproj are left out. The ending is added by the builder, so
// "Base.LPROJ" becomes Base.LPROJ.lproj.
TEST(Inventory, LocaleDirectoriesForTheCleaner)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Loc.app", "Loc", armBinary());
    app.lproj("Contents/Resources", "fr", {1})
        .lproj("Contents/Resources/fr.lproj", "inner", {1})
        .lproj("Contents/Resources", "Base.LPROJ")
        .link("Contents/Resources/linked.lproj", "fr.lproj")
        .file("Contents/Resources/file.lproj", 3);
    const fs::path kit = app.framework("Kit", armLibrary());
    app.lproj(kit / "Resources", "ja", {1});

    std::vector<std::string> found;
    for (const auto& folder : localeDirectories(app.contents()))
        found.push_back(folder.lexically_relative(app.path()).string());
    // Sorted because the order of the folders is not fixed.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Contents/Frameworks/Kit.framework/Versions/A/Resources/ja.lproj",
                                               "Contents/Resources/Base.LPROJ.lproj", "Contents/Resources/fr.lproj"}));
    EXPECT_TRUE(localeDirectories(dir / "missing").empty());

    // The inventory judges exactly the folders the cleaner will find, with the bytes below each.
    const fs::path contents = fs::canonical(app.contents());
    const ScanInventory inv = inventory(app.path(), PropertyList::readDictionary(app / "Contents/Info.plist").value());
    std::map<std::string, std::int64_t> expected;
    // Starts each folder at 0 and then sets the two that hold bytes. Base.LPROJ.lproj is empty and
    // must still be present with 0.
    for (const auto& folder : localeDirectories(contents))
        expected[folder.string()] = 0;
    expected[(contents / "Resources/fr.lproj").string()] = 2; // its own file and the one in inner.lproj
    expected[(contents / "Frameworks/Kit.framework/Versions/A/Resources/ja.lproj").string()] = 1;
    EXPECT_EQ(inv.localeFolders, expected);
}

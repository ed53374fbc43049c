/*
 * Builds small app bundles in a temporary folder, runs scanWithPool on them and compares the
 * resulting AppScan with exact sizes, architecture sets and German issue texts. The binaries are
 * toolchain slices, wrapped or altered by MachOBuilder, so a test decides whether the scan settles
 * the architectures by itself or has to ask lipo. The tool is replaced in two ways: a runner
 * passed as the second argument sees the call itself, while LipoOverride swaps the program that is
 * started. The override and the run counter are shared state, so tests clear the one and compare
 * the other with an earlier reading.
 */
#include "scan/BundleScanner.h"
#include "scan/BundleScannerCounters.h"
#include "scan/HostArchitecture.h"
#include "scan/PathPolicy.h"
#include "platform/SystemTools.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace BundleScanner;

namespace {

// The tool's output or its start error follows this prefix in the message, so tests can check the
// two parts separately.
const std::string failedCheck = "Architekturprüfung fehlgeschlagen: ";

const std::string& x86Binary() { return ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable()); }
const std::string& armBinary() { return ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable()); }

// A Universal file of real slices, padded with zero bytes to exactly `size` bytes.
std::string universalOfSize(std::size_t size, std::vector<std::string> slices = {})
{
    // An empty list stands for the usual pair of one x86_64 and one arm64 slice.
    if (slices.empty())
        slices = {x86Binary(), armBinary()};
    std::string bytes = MachOBuilder::universal(slices);
    // resize cuts as well as pads, so `size` must be at least the length of the built file, or the
    // last slice would be chopped. The zero bytes go behind the slices and change only the file
    // size, which the thinning estimates are computed from.
    bytes.resize(size, '\0');
    return bytes;
}

// Restores the lipo path at the end of a test that replaced it.
struct LipoOverride {
    explicit LipoOverride(const fs::path& path) { SystemTools::setOverride("lipo", path); }
    // Clears the override instead of putting back an earlier one, so only one LipoOverride should
    // be alive at a time.
    ~LipoOverride() { SystemTools::setOverride("lipo", std::nullopt); }
};

// The body is plain sh code, since the interpreter line is added here. The owner's execute bit has
// to be set, because the scan starts the file as a program.
fs::path writeScript(const fs::path& file, const std::string& body)
{
    writeFile(file, "#!/bin/sh\n" + body);
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

} // namespace

// A bundle turned away before the scan still gives a usable record: one issue, the name, the url
// as passed in and the default protected languages, with all measured values empty or zero.
TEST(ScanWithPool, RejectedBundleCarriesOnlyItsIssueAndName)
{
    TempDir dir;
    fs::create_directories(dir / "Half Done.app/Contents/MacOS");
    auto real = BundleBuilder::app(dir / "Real.app", "Real", armBinary());
    fs::create_symlink(real.path(), dir / "Alias.app");

    // Two of the three messages show the resolved path, while the one for the link shows the path
    // as given, because resolving it would name Real.app instead of the link. Where the temporary
    // folder has no links in its own path, the two spellings are equal.
    const fs::path canonicalDir = PathPolicy::canonical(dir.path());
    const std::vector<std::pair<fs::path, std::string>> cases{
        {dir / "Half Done.app", "Unvollständiges App-Paket: " + (canonicalDir / "Half Done.app").string()},
        {dir / "Alias.app", "Kein direktes App-Paket oder symbolischer Link: " + (dir / "Alias.app").string()},
        {dir / "Gone.app", "App nicht vorhanden: " + (canonicalDir / "Gone.app").string()},
    };
    for (const auto& [url, message] : cases) {
        const AppScan scan = scanWithPool(url);
        // ASSERT rather than EXPECT, because the following lines index issues[0], which must not
        // happen on an empty list.
        ASSERT_EQ(scan.issues.size(), 1u) << url;
        // The issue's path field keeps the caller's spelling even where the message text holds the
        // resolved one.
        EXPECT_EQ(scan.issues[0].path, url.string());
        EXPECT_EQ(scan.issues[0].message, message);
        EXPECT_EQ(scan.url, url);
        EXPECT_EQ(scan.name, url.stem().string());
        EXPECT_EQ(scan.protectedLanguages, (std::set<std::string>{"de", "en", "base"}));
        EXPECT_TRUE(scan.architectures.empty() && scan.mainArchitectures.empty() && scan.binaryArchitectures.empty());
        EXPECT_TRUE(scan.languages.empty());
        EXPECT_FALSE(scan.hasUniversalBinary);
        EXPECT_EQ(scan.thinningBytes, 0);
        EXPECT_EQ(scan.languageBytes, 0);
    }

    // Real.app is complete and would scan normally. It is refused only because the third argument
    // names the same bundle as the running program's own.
    const AppScan own = scanWithPool(real.path(), {}, real.path());
    ASSERT_EQ(own.issues.size(), 1u);
    EXPECT_EQ(own.issues[0].message, "ParVELA selbst ist von Änderungen ausgeschlossen.");
}

// The estimate adds up both universal files, each counted as its size divided by its number of
// architectures: 10,000,000 / 2 is 5,000,000 and 4,000,001 / 2 is 2,000,000 with the half byte
// dropped, which makes 7,000,000.
TEST(ScanWithPool, EstimatesThinningFromEveryUniversalBinary)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Big.app", "Big", universalOfSize(10'000'000));
    app.framework("Engine", universalOfSize(4'000'001));
    const AppScan scan = scanWithPool(app.path());

    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(scan.issues.empty()) << scan.issues.front().message;
    EXPECT_EQ(scan.thinningBytes, 7'000'000);
    EXPECT_TRUE(scan.hasUniversalBinary);
    EXPECT_EQ(scan.mainArchitectures, (ArchitectureSet{"arm64", "x86_64"}));
    EXPECT_EQ(scan.architectures, (ArchitectureSet{"arm64", "x86_64"}));
    const fs::path root = PathPolicy::canonical(app.path());
    // The keys are resolved paths, so the framework's binary appears once, under Versions/A, and
    // not again under the shorter names that link to it. The url further down stays as the caller
    // wrote it.
    EXPECT_EQ(scan.binaryArchitectures,
              (std::map<std::string, ArchitectureSet>{
                  {(root / "Contents/MacOS/Big").string(), {"arm64", "x86_64"}},
                  {(root / "Contents/Frameworks/Engine.framework/Versions/A/Engine").string(), {"arm64", "x86_64"}}}));
    EXPECT_TRUE(scan.universal());
    EXPECT_EQ(scan.url, app.path());
}

// Three slices in 9,000,000 bytes give an estimate of 9,000,000 / 3 = 3,000,000. The size is still
// reported although the block reason keeps the app from being thinned, so callers must ask for the
// reason and not rely on a positive estimate.
TEST(ScanWithPool, UnusualVariantStillCountsTowardsThinningButBlocksIt)
{
    TempDir dir;
    // Only the subtype of the arm64 slice is changed, which is enough for it to count as an
    // architecture of its own beside plain arm64.
    const std::string arm64e = MachOBuilder::withSubtype(armBinary(), MachOBuilder::subtypeArm64e);
    auto app = BundleBuilder::app(dir / "Variant.app", "Variant", universalOfSize(9'000'000, {x86Binary(), armBinary(), arm64e}));
    const AppScan scan = scanWithPool(app.path());
    EXPECT_EQ(scan.mainArchitectures, (ArchitectureSet{"arm64", "arm64e", "x86_64"}));
    EXPECT_EQ(scan.thinningBytes, 3'000'000);
    EXPECT_EQ(scan.architectureBlockReason(HostArchitecture::current()),
              "Ungewöhnliche Architekturvarianten: App wird nicht automatisch verschlankt.");
    // universal() is false although the main program holds both usual architectures, because the
    // additional arm64e makes the set a different one.
    EXPECT_FALSE(scan.universal());
}

// Feeds prepared tool results through the runner argument, so no process is started and each
// outcome can be set exactly. A good result fills the architectures, and a bad one leaves them
// empty and adds one issue for the binary.
TEST(ScanWithPool, RunnerResultsBecomeArchitecturesOrIssues)
{
    struct Case {
        const char* label;
        ToolResult result;
        // Expected architectures of the main program.
        std::optional<ArchitectureSet> architectures; // absent: the issue with the output
    };
    // The tool's order does not matter because the result is a set. One unknown token spoils the
    // whole line: "x86_64 sparc" yields an issue and not a partial {"x86_64"}. A missing status
    // means that the tool did not start, and its output then holds the system's error text.
    const std::vector<Case> cases{
        {"space and line break", {0, "x86_64 arm64\n"}, ArchitectureSet{"x86_64", "arm64"}},
        {"one token outside the list", {0, "x86_64 sparc\n"}, std::nullopt},
        {"empty output", {0, ""}, std::nullopt},
        {"non-zero status", {1, "fatal error: not a Mach-O file\n"}, std::nullopt},
        {"tool could not start", {std::nullopt, "No such file or directory"}, std::nullopt},
    };
    TempDir dir;
    // The scan cannot settle the architectures of this file by itself, so it has to call the
    // runner.
    auto app = BundleBuilder::app(dir / "Tool.app", "Tool", MachOBuilder::fatHeaderOnly(33, 4096));
    const std::string binary = (PathPolicy::canonical(app.path()) / "Contents/MacOS/Tool").string();
    for (const auto& c : cases) {
        // Declared inside the loop so that each case counts its own calls.
        std::vector<std::pair<fs::path, std::vector<std::string>>> calls;
        const AppScan scan = scanWithPool(app.path(), [&](const fs::path& tool, const std::vector<std::string>& args) {
            calls.emplace_back(tool, args);
            return c.result;
        });
        // One call per binary, with no second try after a failure. The check must come before
        // calls[0] is read.
        ASSERT_EQ(calls.size(), 1u) << c.label;
        EXPECT_EQ(calls[0].first, SystemTools::lipo());
        EXPECT_EQ(calls[0].second, (std::vector<std::string>{"-archs", binary}));
        if (c.architectures) {
            EXPECT_TRUE(scan.issues.empty()) << c.label;
            EXPECT_EQ(scan.mainArchitectures, *c.architectures) << c.label;
        } else {
            ASSERT_EQ(scan.issues.size(), 1u) << c.label;
            EXPECT_EQ(scan.issues[0].path, binary);
            // The output is taken over as it is, including its line break. With empty output the
            // message is the bare prefix.
            EXPECT_EQ(scan.issues[0].message, failedCheck + c.result.output) << c.label;
            EXPECT_TRUE(scan.binaryArchitectures.empty()) << c.label;
            EXPECT_TRUE(scan.mainArchitectures.empty()) << c.label;
        }
    }
}

// Without a runner argument the scan goes through the real process start, which the script makes
// visible by leaving a marker file.
TEST(ScanWithPool, StartsLipoOnlyForBinariesTheReaderCannotVouchFor)
{
    TempDir dir;
    const fs::path marker = dir / "lipo-ran";
    // "$2" is the binary's path, because the tool is called with -archs and then the path. Each
    // run appends one line, so a second run would show up in the marker as well. The single quotes
    // keep a marker path with spaces together, and the doubled backslash leaves the line break for
    // the shell's printf to produce.
    LipoOverride lipo(writeScript(dir / "lipo", "echo \"$2\" >> '" + marker.string() + "'\nprintf 'x86_64 arm64\\n'\n"));

    // Both kinds of well-formed file are covered: a universal main program and a framework with a
    // single architecture.
    auto good = BundleBuilder::app(dir / "Good.app", "Good", universalOfSize(100'000));
    good.framework("Kit", armBinary());
    // The counter is not tied to one scan, so the test compares it with this reading instead of
    // with zero.
    const auto runsBefore = counters().toolRuns.load();
    const AppScan goodScan = scanWithPool(good.path());
    EXPECT_TRUE(goodScan.issues.empty());
    EXPECT_FALSE(fs::exists(marker)) << "no process for well-formed binaries";
    EXPECT_EQ(counters().toolRuns.load(), runsBefore);

    auto odd = BundleBuilder::app(dir / "Odd.app", "Odd", MachOBuilder::thin(MachOHeader::cpuTypePowerPC, 0, 64, false, false));
    const AppScan oddScan = scanWithPool(odd.path());
    EXPECT_TRUE(oddScan.issues.empty()) << oddScan.issues.front().message;
    // The script names x86_64 and arm64 although the header says PowerPC, which shows that the
    // result comes from the tool's answer.
    EXPECT_EQ(oddScan.mainArchitectures, (ArchitectureSet{"x86_64", "arm64"}));
    // Exactly one line with the resolved path: the good bundle added nothing and this one was
    // asked about once.
    EXPECT_EQ(readFile(marker), (PathPolicy::canonical(odd.path()) / "Contents/MacOS/Odd").string() + "\n");
    EXPECT_EQ(counters().toolRuns.load(), runsBefore + 1);
}

TEST(ScanWithPool, MissingLipoBecomesAnIssueWithItsStartFailure)
{
    TempDir dir;
    // The file is never created, so starting it fails and there is no exit status to judge.
    LipoOverride lipo(dir / "no-such-lipo");
    auto app = BundleBuilder::app(dir / "Odd.app", "Odd", MachOBuilder::fatHeaderOnly(0, 64));
    const AppScan scan = scanWithPool(app.path());
    ASSERT_EQ(scan.issues.size(), 1u);
    EXPECT_TRUE(scan.issues[0].message.starts_with(failedCheck)) << scan.issues[0].message;
    // Only the length is compared, so the test does not depend on the system's wording of the
    // error.
    EXPECT_GT(scan.issues[0].message.size(), failedCheck.size()) << "the start failure's text follows";
}

TEST(ScanWithPool, FallsBackToTheBundledLipoStandIn)
{
    const fs::path standIn = fs::path(PARVELA_BUILD_DIR) / "parVELA.app/Contents/Helpers/lipo";
    // Stops here if the program has not been built, since the later checks would otherwise fail
    // with a less helpful start error.
    ASSERT_TRUE(fs::exists(standIn)) << "the lipo stand-in is built with the program";
    TempDir dir;
    LipoOverride lipo(standIn);
    auto powerPC = BundleBuilder::app(dir / "Old.app", "Old", MachOBuilder::thin(MachOHeader::cpuTypePowerPC, 0, 4096, false, false));
    const AppScan old = scanWithPool(powerPC.path());
    EXPECT_TRUE(old.issues.empty()) << old.issues.front().message;
    EXPECT_EQ(old.mainArchitectures, (ArchitectureSet{"ppc"}));

    auto broken = BundleBuilder::app(dir / "Broken.app", "Broken", MachOBuilder::fatHeaderOnly(33, 4096));
    const AppScan scan = scanWithPool(broken.path());
    ASSERT_EQ(scan.issues.size(), 1u);
    EXPECT_TRUE(scan.issues[0].message.starts_with(failedCheck)) << scan.issues[0].message;
    // The prefix does not contain the app's name, so finding it proves that the tool's text was
    // carried over.
    EXPECT_NE(scan.issues[0].message.find("Broken"), std::string::npos) << "the tool's own output follows";
}

// Only fr counts, with 1000 + 500 = 1500 bytes. de and Base are protected by default, and French
// is listed but adds nothing to the removable bytes.
TEST(ScanWithPool, CountsOnlyRemovableLanguagesButListsAll)
{
    TempDir dir;
    auto app = BundleBuilder::app(dir / "Foo Bar.app", "Foo", armBinary());
    app.lproj("Contents/Resources", "fr", {1000, 500})
        .lproj("Contents/Resources", "de", {2000})
        .lproj("Contents/Resources", "Base", {300})
        .lproj("Contents/Resources", "French", {700});
    const AppScan scan = scanWithPool(app.path());
    EXPECT_EQ(scan.languageBytes, 1500);
    EXPECT_EQ(scan.languages, (std::set<std::string>{"fr", "de", "Base", "French"}));
    // Without a display name the scan uses the folder name, not the executable's name "Foo".
    EXPECT_EQ(scan.name, "Foo Bar");
    EXPECT_TRUE(scan.hasRemovableLanguages());
    EXPECT_FALSE(scan.hasUniversalBinary);

    // info() replaces the whole Info.plist, so CFBundleExecutable has to be given again or the
    // bundle would lose its main program. The binary format also covers the second way a property
    // list can be stored.
    app.info({{"CFBundleExecutable", std::string("Foo")}, {"CFBundleDisplayName", std::string("Fancy Foo")},
              {"CFBundleDevelopmentRegion", std::string("fr")}},
             PlistFormat::binary);
    const AppScan again = scanWithPool(app.path());
    EXPECT_EQ(again.name, "Fancy Foo");
    EXPECT_EQ(again.languageBytes, 0) << "fr is now the development language";
    EXPECT_TRUE(again.protectedLanguages.contains("fr"));
    // Two scans of one path have different ids here, so an id must not be taken for the bundle's
    // path.
    EXPECT_NE(again.id, scan.id);
}

// hasUniversalBinary looks at the framework too, while universal() depends on the main program.
// Without one, the first is true and the second false.
TEST(ScanWithPool, MissingMainExecutableLeavesMainArchitecturesEmpty)
{
    TempDir dir;
    // The plain constructor writes no main program, unlike BundleBuilder::app.
    BundleBuilder app(dir / "Headless.app");
    app.info({{"CFBundleExecutable", std::string("Headless")}});
    app.framework("Kit", universalOfSize(50'000));
    const AppScan scan = scanWithPool(app.path());
    EXPECT_TRUE(scan.mainArchitectures.empty());
    EXPECT_TRUE(scan.hasUniversalBinary);
    EXPECT_FALSE(scan.universal());
    ASSERT_EQ(scan.issues.size(), 1u);
    EXPECT_EQ(scan.issues[0].message, "Hauptprogramm fehlt.");
}

// Tokens are split at whitespace, compared with a fixed list of names and collected only if the
// run ended with status 0. One failure of these conditions makes the whole result absent.
TEST(ArchitectureSet, AcceptsOnlyKnownTokensFromASuccessfulRun)
{
    struct Case {
        ToolResult result;
        std::optional<ArchitectureSet> expected;
    };
    // The third entry separates the names with a no-break space and an em space, so splitting at
    // ASCII blanks alone would not do. Repeated names fall together in the set, output without a
    // name counts as a failure, and upper case is not accepted. Good output does not make up for a
    // non-zero or missing status.
    const std::vector<Case> cases{
        {{0, "x86_64 arm64\n"}, ArchitectureSet{"x86_64", "arm64"}},
        {{0, "\tarm64e\r\n  i386 "}, ArchitectureSet{"arm64e", "i386"}},
        {{0, "arm64\u00A0x86_64\u2003ppc"}, ArchitectureSet{"arm64", "x86_64", "ppc"}},
        {{0, "arm64 arm64"}, ArchitectureSet{"arm64"}},
        {{0, "arm64 arm64_32 x86_64 x86_64h i386 ppc ppc64 armv6 armv7 armv7s armv7k armv6m armv7m armv7em arm64e"},
         ArchitectureSet{"arm64", "arm64_32", "x86_64", "x86_64h", "i386", "ppc", "ppc64", "armv6", "armv7", "armv7s",
                         "armv7k", "armv6m", "armv7m", "armv7em", "arm64e"}},
        {{0, ""}, std::nullopt},
        {{0, " \n\t"}, std::nullopt},
        {{0, "arm64 sparc"}, std::nullopt},
        {{0, "ARM64"}, std::nullopt},
        {{1, "arm64"}, std::nullopt},
        {{std::nullopt, "arm64"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(architectureSet(c.result), c.expected) << c.result.output;
}

// Every problem the scan names reads in German as it always has and has an English twin, so an
// English window or command line never shows a German reason (a system error's description, the
// only text without one, reads the same in both).
TEST(ScanWithPool, EveryProblemItNamesIsWordedInGermanAndInEnglish)
{
    TempDir dir;
    // Some messages hold the resolved path and others the path as given. Starting from the
    // resolved folder makes both the same, so each case needs only one expected text.
    const fs::path apps = PathPolicy::canonical(dir.path());
    // Each bundle starts out complete, and its block then breaks one thing, so the named issue can
    // be traced to that change.
    const auto app = [&](const std::string& name) { return BundleBuilder::app(apps / (name + ".app"), name, armBinary()); };
    struct Case {
        std::string label;
        fs::path bundle;
        std::string german;
        std::string english;
    };
    // The builders go out of scope before the scans run. Only the files below dir are needed then,
    // so dir has to outlive the loop at the end.
    std::vector<Case> cases;
    {
        auto bundle = app("NoMain");
        fs::remove(bundle / "Contents/MacOS/NoMain");
        cases.push_back({"main program missing", bundle.path(), "Hauptprogramm fehlt.", "The main program is missing."});
    }
    {
        auto bundle = app("NoKey");
        bundle.info({{"CFBundleIdentifier", std::string("com.example.nokey")}});
        cases.push_back({"no executable key", bundle.path(), "CFBundleExecutable fehlt.", "CFBundleExecutable is missing."});
    }
    {
        auto bundle = app("Away");
        // The file must go first, because a link cannot be created under a name that is taken.
        fs::remove(bundle / "Contents/MacOS/Away");
        bundle.link("Contents/MacOS/Away", "/bin/true");
        cases.push_back({"main program outside", bundle.path(), "Hauptprogramm verweist außerhalb der App.",
                         "The main program leads out of the app."});
    }
    {
        auto bundle = app("Escape");
        bundle.link("Contents/Resources/escape", "/usr/lib");
        cases.push_back({"link outside", bundle.path(), "Verweis außerhalb des App-Pakets wurde nicht verfolgt.",
                         "A link leading out of the app bundle was not followed."});
    }
    {
        auto bundle = app("Pipe");
        bundle.fifo("Contents/Resources/pipe");
        cases.push_back({"unsupported type", bundle.path(), "Nicht unterstützter Dateityp.", "Unsupported file type."});
    }
    {
        auto bundle = app("Klingon");
        // The unknown name is repeated unchanged in both languages, since it is the value found in
        // the plist.
        bundle.info({{"CFBundleExecutable", std::string("Klingon")}, {"CFBundleDevelopmentRegion", std::string("Klingonisch")}});
        cases.push_back({"unknown development language", bundle.path(),
                         "Unbekannte Basissprache – keine automatische Änderung: Klingonisch",
                         "Unknown development language – no automatic change: Klingonisch"});
    }
    {
        fs::create_directories(apps / "Half.app/Contents/MacOS");
        cases.push_back({"incomplete bundle", apps / "Half.app", "Unvollständiges App-Paket: " + (apps / "Half.app").string(),
                         "Incomplete app bundle: " + (apps / "Half.app").string()});
    }
    {
        auto real = app("Real");
        fs::create_symlink(real.path(), apps / "Alias.app");
        cases.push_back({"linked bundle", apps / "Alias.app",
                         "Kein direktes App-Paket oder symbolischer Link: " + (apps / "Alias.app").string(),
                         "Not an app bundle itself, or a symbolic link: " + (apps / "Alias.app").string()});
    }
    cases.push_back({"missing bundle", apps / "Gone.app", "App nicht vorhanden: " + (apps / "Gone.app").string(),
                     "App not found: " + (apps / "Gone.app").string()});

    for (const auto& c : cases) {
        const AppScan scan = scanWithPool(c.bundle);
        // Searches the whole list because one defect can raise more than one issue: a main program
        // linked to the outside is also reported as an outside link.
        const auto issue = std::find_if(scan.issues.begin(), scan.issues.end(),
                                        [&](const ScanIssue& i) { return i.message == c.german; });
        ASSERT_NE(issue, scan.issues.end()) << c.label << ": " << (scan.issues.empty() ? "no issue" : scan.issues[0].message);
        EXPECT_EQ(issue->text(false), c.german) << c.label;
        EXPECT_EQ(issue->text(true), c.english) << c.label;
    }
}

// What the scan offers when the bundle's seals are read first, and that cleaning everything offered
// never turns a signature the checker accepted into one it refuses.
#include "clean/BundleCleaner.h"
#include "clean/TrimStorage.h"
#include "platform/ToolRunner.h"
#include "scan/BundleScanner.h"
#include "scan/BundleScannerBatch.h"
#include "scan/BundleScannerDiscovery.h"
#include "scan/HostArchitecture.h"
#include "scan/ResourceSeal.h"
#include "support/BuiltHelpers.h"
#include "support/BundleBuilder.h"
#include "support/CleanedOrThrow.h"
#include "support/CodeSeal.h"
#include "support/SampleApps.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

// Order matters here: `removable` is worked out from `hostArch` during initialisation, so
// `hostArch` has to be defined above it.
const std::string hostArch = HostArchitecture::current();
const std::string removable = AppScan::architectureToRemove(hostArch);

std::string universalExecutable() { return ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()); }
std::string hostExecutable()
{
    // A host other than arm64 gets the x86_64 build.
    return ToolchainBinaries::bytes(hostArch == "arm64" ? ToolchainBinaries::arm64Executable()
                                                        : ToolchainBinaries::x86_64Executable());
}

// The usual rules with one rule's flags changed (a maker's own rules).
std::vector<ResourceSeal::Rule> rulesWith(const std::string& pattern, bool optional, bool nested)
{
    // The pattern has to equal the usual rule's text exactly: with no match the loop changes
    // nothing, and a case built on the result would test the ordinary seal. Only `optional` and
    // `nested` change; the rule's place in the list stays.
    auto rules = ResourceSeal::usualRules();
    for (auto& rule : rules)
        if (rule.pattern == pattern) {
            rule.optional = optional;
            rule.nested = nested;
        }
    return rules;
}

const std::string lprojRule = "^Resources/.*\\.lproj/";
const std::string codeFoldersRule =
    "^(Frameworks|SharedFrameworks|PlugIns|Plug-ins|XPCServices|Helpers|MacOS|Library/(Automator|Spotlight|LoginItems))/";

// An application with a Universal main executable and two optional localisation folders.
BundleBuilder plainApp(const fs::path& folder, const std::string& main = universalExecutable())
{
    // The tests count on these sizes: fr with 4000 + 5000 and ja with 3000 make 12000 bytes on
    // offer, while en is expected neither among the removed nor among the kept folders. The app
    // comes back unsealed, so the caller adds its own files and then seals.
    BundleBuilder app = BundleBuilder::app(folder / "Case.app", "Case", main);
    app.file("Contents/Resources/icon.png", fillerBytes(2000, 1))
        .lproj("Contents/Resources", "fr", {4000, 5000})
        .lproj("Contents/Resources", "ja", {3000})
        .lproj("Contents/Resources", "en", {300});
    return app;
}

// One row of the table: `build` turns the plain app into the case, and the other fields state what
// scan and cleanup must then show. A folder belongs in `removed` or in `keptFolders`, not in both,
// because the scan sorts it by a single flag.
struct SealCase {
    std::string name;
    std::function<void(BundleBuilder&)> build;
    std::set<std::string> removed;        // localisation folders the cleanup removes, relative to the app
    std::set<std::string> keptFolders;    // removable by language, kept for the seal
    std::set<std::string> keptBinaries;   // Universal binaries left whole for the seal
    // False means that the scan must find nothing to thin and give the sealed binaries as the
    // reason. It does not follow from `keptBinaries` alone, since the main executable may still be
    // thinned.
    bool offersArchitecture = true;
    bool validBefore = true;
};

std::vector<SealCase> sealCases()
{
    const std::string fr = "Contents/Resources/fr.lproj";
    const std::string ja = "Contents/Resources/ja.lproj";
    return {
        {"optional localisation folders",
         [](BundleBuilder& app) { CodeSeal::sealDeep(app.path()); },
         {fr, ja}, {}, {}},
        {"localisation folder outside Resources",
         [](BundleBuilder& app) {
             // The usual localisation rule is anchored at `^Resources/`, so this folder falls
             // outside it and is kept, although its language is as removable as that of the app's
             // own fr.lproj.
             app.lproj("Contents/SharedSupport/Templates", "fr", {6000});
             CodeSeal::sealDeep(app.path());
         },
         {fr, ja}, {"Contents/SharedSupport/Templates/fr.lproj"}, {}},
        {"framework sealed with its own rules",
         [](BundleBuilder& app) {
             const fs::path version = app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
             app.lproj(version / "Resources", "fr", {2500}).lproj(version / "Resources", "it", {2500});
             // Only the framework's seal makes localisation folders mandatory; the app's own fr
             // and ja stay removable, so a folder has to be judged by the seal of the bundle it
             // lies in. The framework is sealed first because the app's seal records the signature
             // of its nested code.
             CodeSeal::seal(app / "Contents/Frameworks/Kit.framework", rulesWith(lprojRule, false, false));
             CodeSeal::seal(app.path());
         },
         {fr, ja}, {"Contents/Frameworks/Kit.framework/Versions/A/Resources/fr.lproj",
                    "Contents/Frameworks/Kit.framework/Versions/A/Resources/it.lproj"}, {}},
        {"Mach-O sealed as a resource",
         [](BundleBuilder& app) {
             app.file("Contents/Helpers/tool", universalExecutable()).executableBit("Contents/Helpers/tool");
             // Without the `nested` flag the helper is hashed as a plain file, and thinning would
             // change that hash. The main executable is not held back this way, so architecture
             // removal is still offered.
             CodeSeal::seal(app.path(), rulesWith(codeFoldersRule, false, false));
         },
         {fr, ja}, {}, {"Contents/Helpers/tool"}},
        {"every Universal binary sealed as a resource",
         [](BundleBuilder& app) {
             // Replaces the Universal main executable with a single-architecture one. The helper
             // is then the only Universal binary, and as it has to stay whole, no architecture can
             // be offered.
             app.file("Contents/MacOS/Case", hostExecutable())
                 .file("Contents/Helpers/tool", universalExecutable())
                 .executableBit("Contents/Helpers/tool");
             CodeSeal::seal(app.path(), rulesWith(codeFoldersRule, false, false));
         },
         {fr, ja}, {}, {"Contents/Helpers/tool"}, false},
        {"nested code with its own seal",
         [](BundleBuilder& app) {
             BundleBuilder plugIn(app / "Contents/PlugIns/Share.appex");
             plugIn.info({{"CFBundleExecutable", std::string("Share")}, {"CFBundleIdentifier", std::string("com.example.share")}})
                 .file("Contents/MacOS/Share", universalExecutable())
                 .executableBit("Contents/MacOS/Share")
                 .lproj("Contents/Resources", "ko", {1500});
             // The same helper as in the two cases above, but under the usual rules it is nested
             // code and not a hashed resource, so it is not expected among the kept binaries.
             app.file("Contents/Helpers/tool", universalExecutable()).executableBit("Contents/Helpers/tool");
             CodeSeal::sealDeep(app.path());
         },
         {fr, ja, "Contents/PlugIns/Share.appex/Contents/Resources/ko.lproj"}, {}, {}},
        {"plug-ins of an unusual extension, each with its own seal",
         [](BundleBuilder& app) {
             for (const std::string name : {"Sum", "Graph"}) {
                 BundleBuilder plugIn(app / ("Contents/PlugIns/" + name + ".calcview"));
                 plugIn.info({{"CFBundleExecutable", name}, {"CFBundleIdentifier", "com.example." + name}})
                     .file("Contents/MacOS/" + name, universalExecutable())
                     .executableBit("Contents/MacOS/" + name)
                     .lproj("Contents/Resources", "ko", {1500});
                 // Each plug-in is sealed before the app, whose seal records it. Both ko folders
                 // are expected to go, so the unusual extension must not keep the scan from
                 // judging them by the plug-in's own seal.
                 CodeSeal::seal(plugIn.path(), ResourceSeal::usualRules(), CodeSignature::hashSha1);
             }
             CodeSeal::seal(app.path());
         },
         {fr, ja, "Contents/PlugIns/Graph.calcview/Contents/Resources/ko.lproj",
          "Contents/PlugIns/Sum.calcview/Contents/Resources/ko.lproj"},
         {}, {}},
        {"a sealed link to a localisation folder",
         [](BundleBuilder& app) {
             // The link is sealed and points at fr.lproj, so removing that folder would leave it
             // dangling. That is why fr stays here, while ja, which no link points at, goes.
             app.link("Contents/Resources/fr_CA.lproj", "fr.lproj");
             CodeSeal::sealDeep(app.path());
         },
         {ja}, {fr}, {}},
        {"framework with version links and a sealed link between its localisation folders",
         [](BundleBuilder& app) {
             const fs::path version = app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
             // The link holds back only the folder it points at: the framework's fr stays, while
             // its it.lproj and the app's own fr.lproj, a different folder of the same name, go.
             app.lproj(version / "Resources", "fr", {2500})
                 .lproj(version / "Resources", "it", {1500})
                 .link(version / "Resources/fr_CA.lproj", "fr.lproj");
             CodeSeal::sealDeep(app.path());
         },
         {fr, ja, "Contents/Frameworks/Kit.framework/Versions/A/Resources/it.lproj"},
         {"Contents/Frameworks/Kit.framework/Versions/A/Resources/fr.lproj"}, {}},
        {"unsigned bundle", [](BundleBuilder&) {}, {fr, ja}, {}, {}, true, false},
        {"already broken seal",
         [](BundleBuilder& app) {
             CodeSeal::sealDeep(app.path());
             // Same length but other content, so the seal no longer matches the icon yet can still
             // be read. The offers equal those of the intact app.
             app.file("Contents/Resources/icon.png", fillerBytes(2000, 9));
         },
         {fr, ja}, {}, {}, true, false},
        {"unreadable seal",
         [](BundleBuilder& app) {
             CodeSeal::sealDeep(app.path());
             // With no rules to read, no localisation folder can be shown to be optional, so both
             // are kept. Thinning the main executable is still offered.
             app.file("Contents/_CodeSignature/CodeResources", "not a property list");
         },
         {}, {fr, ja}, {}, true, false},
        {"seal of the first version only",
         [](BundleBuilder& app) {
             CodeSeal::sealDeep(app.path());
             CodeSeal::keepFirstVersionOnly(app.path());
         },
         {fr, ja}, {}, {}},
    };
}

std::set<std::string> relativeFolders(const AppScan& scan, const fs::path& app, bool keepsSeal)
{
    // `keepsSeal` true selects the folders on offer, false those held back. The paths are compared
    // as text only, so `app` has to be spelled as in the scan; the callers pass the canonical path
    // for this.
    std::set<std::string> folders;
    for (const auto& [path, folder] : scan.languageFolders)
        if (folder.keepsSeal == keepsSeal)
            folders.insert(fs::path(path).lexically_relative(app).string());
    return folders;
}

// The bytes of the regular files below the folders, links not followed.
std::int64_t bytesBelow(const fs::path& bundle, const std::set<std::string>& folders)
{
    // Call this before the cleanup, since the iterator throws on a folder that is gone.
    // `is_regular_file` looks through a link at its target, hence the second test.
    std::int64_t bytes = 0;
    for (const auto& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(bundle / folder))
            if (entry.is_regular_file() && !entry.is_symlink())
                bytes += static_cast<std::int64_t>(entry.file_size());
    return bytes;
}

std::set<std::string> relativePaths(const std::set<std::string>& paths, const fs::path& app)
{
    std::set<std::string> relative;
    for (const auto& path : paths)
        relative.insert(fs::path(path).lexically_relative(app).string());
    return relative;
}

BundleCleaner::ScriptRunner forbiddenRunner()
{
    // The failure is recorded without ending the test, and the zero result lets `finish` carry on,
    // so the checks after it still report.
    return [](const std::string& script) -> ToolResult {
        ADD_FAILURE() << "no administrator run expected, got: " << script;
        return {0, {}};
    };
}

// Cleans everything the record offers into `runs`; false when nothing was offered.
bool cleanEverythingOffered(const AppScan& scan, std::vector<BundleCleaner::Cleaned>& runs)
{
    // Asks for exactly what the scan offers, each part on its own: an app without a Universal
    // binary gets no `removeArch`, one without removable folders no `removeLocales`.
    const bool thin = scan.universal();
    if (!thin && !scan.hasRemovableLanguages())
        return false;
    runs.push_back(orThrow(BundleCleaner::clean(scan, {.removeArch = thin ? std::optional(removable) : std::nullopt,
                                                       .removeLocales = scan.hasRemovableLanguages(),
                                                       .english = true})));
    return true;
}

class SealSafeCleanupTest : public ::testing::Test {
protected:
    BuiltHelpers builtHelpers{{"lipo", "codesign"}};
};

} // namespace

TEST_F(SealSafeCleanupTest, OffersOnlyWhatKeepsEachSealAndTheCleanupKeepsEveryValidSignature)
{
    for (const auto& sealCase : sealCases()) {
        SCOPED_TRACE(sealCase.name);
        TempDir dir;
        BundleBuilder app = plainApp(dir.path());
        sealCase.build(app);
        const fs::path bundle = fs::canonical(app.path());
        // Checks the preparation itself. A failed ASSERT leaves the whole test, so the remaining
        // cases do not run.
        ASSERT_EQ(BundleCleaner::verifySignature(bundle), sealCase.validBefore);

        const AppScan scan = BundleScanner::scanWithPool(bundle);
        ASSERT_TRUE(scan.issues.empty());
        EXPECT_EQ(relativeFolders(scan, bundle, true), sealCase.removed);
        EXPECT_EQ(relativeFolders(scan, bundle, false), sealCase.keptFolders);
        EXPECT_EQ(relativePaths(scan.sealKeptBinaries, bundle), sealCase.keptBinaries);
        EXPECT_EQ(scan.universal(), sealCase.offersArchitecture);
        EXPECT_EQ(scan.hasRemovableLanguages(), !sealCase.removed.empty());
        // `noteSignatureBefore` writes into the record it is given, so it gets a copy and the
        // cleanup below still starts from the scan as it came.
        AppScan planned = scan;
        BundleCleaner::noteSignatureBefore(planned);
        EXPECT_EQ(planned.signatureInvalid, !sealCase.validBefore);
        // Measured while the folders still exist. The first case gives 9000 + 3000 = 12000, the
        // nested code case 1500 more for the plug-in's ko folder.
        const std::int64_t removedBytes = bytesBelow(bundle, sealCase.removed);
        EXPECT_EQ(scan.languageBytes, removedBytes);

        std::vector<BundleCleaner::Cleaned> runs;
        cleanEverythingOffered(scan, runs);
        BundleCleaner::finish(runs, true, {bundle}, forbiddenRunner());
        for (const auto& folder : sealCase.removed)
            EXPECT_FALSE(fs::exists(bundle / folder)) << folder;
        for (const auto& folder : sealCase.keptFolders)
            EXPECT_TRUE(fs::exists(bundle / folder)) << folder;
        for (const auto& binary : sealCase.keptBinaries)
            EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(bundle / binary), (std::set<std::string>{"arm64", "x86_64"})) << binary;
        // The main executable must end with the host's architecture alone. Where nothing was
        // offered, the scan has to name the sealed binaries as the cause.
        if (sealCase.offersArchitecture)
            EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(bundle / "Contents/MacOS/Case"), std::set<std::string>{hostArch});
        else
            EXPECT_EQ(scan.architectureBlock(hostArch), ArchitectureBlock::sealedBinaries);
        // A signature that was invalid from the start has nothing to lose, so it is not checked
        // again.
        if (sealCase.validBefore) {
            EXPECT_TRUE(BundleCleaner::verifySignature(bundle));
        }
    }
}

TEST_F(SealSafeCleanupTest, ASealOfTensOfMegabytesIsReadLikeAnyOther)
{
    TempDir dir;
    BundleBuilder app = plainApp(dir.path());
    // Long paths make a large seal of few files, as a large app's many files do.
    const std::string longName(245, 'n');
    // Makes 4 × 4 × 4 × 5 × 30 = 9600 empty files. Each name is 246 or 247 characters long, just
    // under the usual limit of 255, so five levels give paths of over 1200 characters.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 5; ++d)
                    for (int file = 0; file < 30; ++file)
                        app.file(fs::path("Contents/Resources/Data") / (std::to_string(a) + longName)
                                     / (std::to_string(b) + longName) / (std::to_string(c) + longName)
                                     / (std::to_string(d) + longName) / (std::to_string(file) + longName),
                                 std::string());
    CodeSeal::sealDeep(app.path());
    const fs::path bundle = fs::canonical(app.path());
    // The bound is 26,214,400 bytes, about 2700 for each of the 9600 files. Without it the test
    // could pass on a seal too small to prove anything.
    ASSERT_GT(fs::file_size(bundle / "Contents/_CodeSignature/CodeResources"), 25u << 20);
    ASSERT_TRUE(BundleCleaner::verifySignature(bundle));

    const AppScan scan = BundleScanner::scanWithPool(bundle);
    ASSERT_TRUE(scan.issues.empty());
    EXPECT_EQ(relativeFolders(scan, bundle, true),
              (std::set<std::string>{"Contents/Resources/fr.lproj", "Contents/Resources/ja.lproj"}));
    EXPECT_TRUE(scan.sealKeptFolders().empty());
    EXPECT_EQ(scan.languageBytes, 12000);

    std::vector<BundleCleaner::Cleaned> runs;
    ASSERT_TRUE(cleanEverythingOffered(scan, runs));
    BundleCleaner::finish(runs, true, {bundle}, forbiddenRunner());
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/fr.lproj"));
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/ja.lproj"));
    EXPECT_TRUE(BundleCleaner::verifySignature(bundle));
}

TEST_F(SealSafeCleanupTest, TheCleanerLeavesWhatTheFreshScanKeepsForTheSeal)
{
    TempDir dir;
    BundleBuilder app = plainApp(dir.path());
    app.file("Contents/Helpers/tool", universalExecutable()).executableBit("Contents/Helpers/tool");
    CodeSeal::sealDeep(app.path());
    const fs::path bundle = fs::canonical(app.path());
    const AppScan shown = BundleScanner::scanWithPool(bundle);
    ASSERT_TRUE(shown.universal());
    ASSERT_TRUE(shown.sealKeptFolders().empty());

    // Updated since the scan the user saw: now its maker seals fr.lproj and the helper as resources.
    auto rules = rulesWith(codeFoldersRule, false, false);
    // Names fr.lproj alone and is not optional, so fr becomes mandatory while ja stays under the
    // usual optional rule.
    rules.push_back({"^Resources/fr\\.lproj/", false, false, false, 1500});
    CodeSeal::seal(bundle, rules);
    ASSERT_TRUE(BundleCleaner::verifySignature(bundle));

    // Passes the outdated record on purpose, with both removals requested. The cleaner has to read
    // the seal again and narrow the request itself.
    const BundleCleaner::Cleaned run =
        orThrow(BundleCleaner::clean(shown, {.removeArch = removable, .removeLocales = true, .english = true}));
    BundleCleaner::finish({run}, true, {bundle}, forbiddenRunner());
    EXPECT_TRUE(fs::exists(bundle / "Contents/Resources/fr.lproj"));
    EXPECT_FALSE(fs::exists(bundle / "Contents/Resources/ja.lproj"));
    EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(bundle / "Contents/Helpers/tool"), (std::set<std::string>{"arm64", "x86_64"}));
    EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(bundle / "Contents/MacOS/Case"), std::set<std::string>{hostArch});
    // Only the folder really removed may be listed; fr.lproj was requested through the old record
    // but held back.
    EXPECT_EQ(run.localeChecks, std::vector<fs::path>{bundle / "Contents/Resources/ja.lproj"});
    EXPECT_TRUE(BundleCleaner::verifySignature(bundle));
}

TEST_F(SealSafeCleanupTest, NoOfferedChangeBreaksAValidSignatureOfTheGeneratedSampleApps)
{
    TempDir dir;
    SampleApps::Options options;
    // A fixed seed, so that each run asks for the same apps.
    options.seed = 5;
    options.apps = 24;
    options.files = 2400;
    options.afterEachApp = SampleApps::sealWherePossible;
    SampleApps::generate(dir / "Applications", options);
    const auto scans = BundleScanner::scanAll(BundleScanner::discoverApps({dir / "Applications"}), {});

    std::map<fs::path, bool> validBefore;
    std::size_t keptForSeal = 0;
    std::int64_t estimate = 0;
    std::int64_t before = 0;
    std::vector<BundleCleaner::Cleaned> runs;
    // Every app is measured: a change outside the offers would show as a larger reduction.
    for (const auto& scan : scans) {
        // Signature and size are taken before this app is cleaned, as both serve as the baseline
        // for the second loop.
        validBefore[scan.url] = BundleCleaner::verifySignature(scan.url);
        if (!scan.sealKeptFolders().empty() || !scan.sealKeptBinaries.empty())
            ++keptForSeal;
        before += TrimStorage::measure(scan.url).bytes;
        // Adds up under the same two conditions by which `cleanEverythingOffered` chooses, so the
        // estimate covers just what was requested.
        if (cleanEverythingOffered(scan, runs))
            estimate += (scan.universal() ? scan.thinningBytes : 0)
                + (scan.hasRemovableLanguages() ? scan.languageBytes : 0);
    }
    // Both bounds keep the test from passing emptily: some app must have something held back, and
    // more than ten must start with a valid signature.
    EXPECT_GT(keptForSeal, 0u);
    EXPECT_GT(std::count_if(validBefore.begin(), validBefore.end(), [](const auto& entry) { return entry.second; }), 10);
    BundleCleaner::finish(runs, true, {}, forbiddenRunner());

    std::int64_t after = 0;
    for (const auto& scan : scans) {
        if (validBefore[scan.url]) {
            EXPECT_TRUE(BundleCleaner::verifySignature(scan.url)) << scan.url;
        }
        after += TrimStorage::measure(scan.url).bytes;
        for (const auto& folder : scan.sealKeptFolders())
            EXPECT_TRUE(fs::exists(folder)) << folder;
    }
    EXPECT_GT(estimate, 0);
    // The removed bytes may differ from the estimate by a tenth either way: for 50,000,000
    // estimated, 45,000,000 to 55,000,000 pass. An estimate of 0 would allow no change at all,
    // which the line above rules out.
    EXPECT_LE(std::abs((before - after) - estimate), estimate / 10) << "estimate " << estimate << ", removed " << before - after;
}

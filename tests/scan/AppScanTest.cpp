/*
 * Checks what a finished scan of an app allows: whether an architecture or languages can be
 * removed, and which reason is given if not. No app is read from disk; a helper fills in scan
 * records, and tests add sealed binaries or language folders afterwards. Most rules get the host's
 * name as an argument and can be tested for either architecture on any machine. Where the scan
 * asks for the host itself, the tests build their records around the current one.
 */
#include "scan/AppScan.h"
#include "scan/HostArchitecture.h"

#include <gtest/gtest.h>

namespace {

// The expected texts are compared word for word, so a new wording in the scan has to be repeated
// here.
const std::string mainText =
    "Das Hauptprogramm unterstützt die native Architektur dieses Macs nicht. Keine Architekturänderung.";
const std::string componentText =
    "Die App enthält Komponenten, die nicht nativ auf diesem Mac laufen. Keine Architekturänderung.";
const std::string variantText = "Ungewöhnliche Architekturvarianten: App wird nicht automatisch verschlankt.";

// Builds a record with an identified app and one language to remove. The main architectures are
// given apart from the binaries, so a test can describe a main program that is not among them. The
// defaults stand for a Universal app without issues and without language bytes.
AppScan record(ArchitectureSet mainArchs, std::map<std::string, ArchitectureSet> binaries, bool universal = true,
               std::int64_t languageBytes = 0, std::vector<ScanIssue> issues = {})
{
    // The app's architectures are the union over its binaries: arm64 in one and x86_64 in another
    // give both.
    ArchitectureSet all;
    for (const auto& [path, archs] : binaries)
        all.insert(archs.begin(), archs.end());
    // Designated initializers have to follow the order in which the members are declared. Members
    // left out keep their defaults, which is why tests set the sealed binaries and language
    // folders later.
    return AppScan{.url = "/Applications/Test.app",
                   .name = "Test",
                   .architectures = all,
                   .mainArchitectures = std::move(mainArchs),
                   .binaryArchitectures = std::move(binaries),
                   .protectedLanguages = {"de", "en", "base"},
                   .hasUniversalBinary = universal,
                   .languages = {"fr"},
                   .thinningBytes = 1000,
                   .languageBytes = languageBytes,
                   .issues = std::move(issues)};
}

const std::string mainPath = "/Applications/Test.app/Contents/MacOS/Test";
const std::string helperPath = "/Applications/Test.app/Contents/Frameworks/H.framework/Versions/A/H";

TEST(AppScan, ArchitectureBlockReasonInCheckOrder)
{
    struct Case {
        const char* label;
        ArchitectureSet mainArchs;
        std::map<std::string, ArchitectureSet> binaries;
        std::string host;
        std::optional<std::string> expected;
    };
    const ArchitectureSet both{"arm64", "x86_64"};
    // The main program is judged first, then the components, then unusual variants. A main program
    // with i386 beside a helper with just x86_64 therefore reports the helper. An empty set does
    // not contain the host, so it counts as not native. A thin native app has no reason here, even
    // though there is nothing to remove.
    const std::vector<Case> cases = {
        {"universal on arm64", both, {{mainPath, both}, {helperPath, both}}, "arm64", std::nullopt},
        {"universal on intel", both, {{mainPath, both}}, "x86_64", std::nullopt},
        {"intel-only main on arm64", {"x86_64"}, {{mainPath, {"x86_64"}}, {helperPath, both}}, "arm64", mainText},
        {"main not among binaries", {}, {{helperPath, both}}, "arm64", mainText},
        {"one intel-only component", both, {{mainPath, both}, {helperPath, {"x86_64"}}}, "arm64", componentText},
        {"component with empty set", both, {{mainPath, both}, {helperPath, {}}}, "arm64", componentText},
        {"arm64e variant in main", {"arm64", "x86_64", "arm64e"}, {{mainPath, {"arm64", "x86_64", "arm64e"}}}, "arm64", variantText},
        {"x86_64h variant in a component", both, {{mainPath, both}, {helperPath, {"x86_64", "x86_64h", "arm64"}}}, "arm64", variantText},
        {"non-native wins over variant", both, {{mainPath, {"arm64", "x86_64", "i386"}}, {helperPath, {"x86_64"}}}, "arm64", componentText},
        {"thin native main", {"arm64"}, {{mainPath, {"arm64"}}}, "arm64", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record(c.mainArchs, c.binaries).architectureBlockReason(c.host), c.expected) << c.label;
}

TEST(AppScan, SealedBinariesBlockOnlyWhenNothingIsLeftToThin)
{
    const ArchitectureSet both{"arm64", "x86_64"};
    struct Case {
        const char* label;
        ArchitectureSet mainArchs;
        std::set<std::string> sealed;
        ArchitectureBlock expected;
    };
    // Sealing blocks when it takes away the last binary that could be thinned. With a Universal
    // main program a sealed helper does no harm; with an arm64 main program the same helper was
    // the last candidate. An Intel main program is reported before sealing is looked at.
    const std::vector<Case> cases = {
        {"helper sealed, Universal main still thinned", both, {helperPath}, ArchitectureBlock::none},
        {"thin main, the only Universal helper sealed", {"arm64"}, {helperPath}, ArchitectureBlock::sealedBinaries},
        {"thin main, Universal helper free", {"arm64"}, {}, ArchitectureBlock::none},
        {"earlier rules come first", {"x86_64"}, {helperPath}, ArchitectureBlock::mainNotNative},
    };
    for (const auto& c : cases) {
        AppScan scan = record(c.mainArchs, {{mainPath, c.mainArchs}, {helperPath, both}});
        // Set after building the record, since the helper has no parameter for it.
        scan.sealKeptBinaries = c.sealed;
        EXPECT_EQ(scan.architectureBlock("arm64"), c.expected) << c.label;
        // The block and its text have to agree: there is a reason exactly when the block is not
        // none.
        EXPECT_EQ(scan.architectureBlockReason("arm64").has_value(), c.expected != ArchitectureBlock::none) << c.label;
    }
}

TEST(AppScan, LanguagesAreBlockedOnlyWhenEveryRemovableFolderWithBytesIsKept)
{
    // The record offers 0 language bytes, so from here the kept folders decide.
    AppScan scan = record({"arm64"}, {{mainPath, {"arm64"}}}, false, 0);
    EXPECT_FALSE(scan.languageBlockReason());
    scan.languageFolders["/x/fr.lproj"] = {"fr", 0, false};
    EXPECT_FALSE(scan.languageBlockReason()) << "an empty kept folder takes nothing away";
    // The first kept folder with bytes brings the reason: 500 bytes could have been freed, and
    // none are offered.
    scan.languageFolders["/x/ja.lproj"] = {"ja", 500, false};
    EXPECT_EQ(scan.languageBlockReason(), "Signatur würde ungültig: Die Sprachordner sind versiegelt. Keine Sprachänderung.");
    // The empty folder is listed as kept too, although it did not cause the block.
    EXPECT_EQ(scan.sealKeptFolders(), (std::set<std::string>{"/x/fr.lproj", "/x/ja.lproj"}));
    // With 300 bytes on offer the reason disappears, while both folders stay kept.
    scan.languageBytes = 300;
    EXPECT_FALSE(scan.languageBlockReason()) << "something is still offered";
}

TEST(AppScan, ArchitectureToRemove)
{
    // Just the exact name arm64 leads to x86_64. Anything else, even an empty or upper-case name,
    // leads to arm64.
    EXPECT_EQ(AppScan::architectureToRemove("arm64"), "x86_64");
    EXPECT_EQ(AppScan::architectureToRemove("x86_64"), "arm64");
    EXPECT_EQ(AppScan::architectureToRemove(""), "arm64");
    EXPECT_EQ(AppScan::architectureToRemove("ARM64"), "arm64");
}

TEST(AppScan, OffersDependOnIssuesAndTheHost)
{
    const ArchitectureSet both{"arm64", "x86_64"};
    const AppScan clean = record(both, {{mainPath, both}}, true, 1'000'000);
    EXPECT_TRUE(clean.hasRemovableLanguages());
    EXPECT_TRUE(clean.universal());

    // A single issue withdraws both offers, though the binaries and bytes are the same as in the
    // clean record.
    const AppScan withIssue = record(both, {{mainPath, both}}, true, 1'000'000, {ScanIssue("/x", "kaputt")});
    EXPECT_FALSE(withIssue.hasRemovableLanguages());
    EXPECT_FALSE(withIssue.universal());

    EXPECT_FALSE(record(both, {{mainPath, both}}, false).universal());
    EXPECT_FALSE(record(both, {{mainPath, both}}, true, 0).hasRemovableLanguages());

    // universal() takes no host argument, so fixed names would give different results on different
    // machines.
    const std::string host = HostArchitecture::current();
    // A thin native main program is still offered when a helper is Universal.
    EXPECT_TRUE(record({host}, {{mainPath, {host}}, {helperPath, both}}, true).universal());
    const std::string other = AppScan::architectureToRemove(host);
    // The flag passed in says Universal, yet a main program without the host's architecture rules
    // the offer out.
    EXPECT_FALSE(record({other}, {{mainPath, {other}}}, true).universal());
}

TEST(AppScan, EveryRecordAndIssueGetsAFreshId)
{
    const ArchitectureSet both{"arm64", "x86_64"};
    // Two records with the same content still differ in their id, so an id can't be used to
    // recognise the same app in a later scan.
    EXPECT_NE(record(both, {}).id, record(both, {}).id);
    EXPECT_NE(ScanIssue("/a", "m").id, ScanIssue("/a", "m").id);
}

TEST(HostArchitecture, IsOneOfTheTwoNames)
{
    const std::string host = HostArchitecture::current();
    EXPECT_TRUE(host == "arm64" || host == "x86_64") << host;
#if defined(__x86_64__)
    // A build for x86_64 has to report that name; other builds are held to one of the two names.
    EXPECT_EQ(host, "x86_64");
#endif
}

} // namespace

// Every reason an architecture or the languages stay reads in German as it always has and has an
// English twin.
TEST(AppScan, BlockReasonsAreWordedInGermanAndInEnglish)
{
    const ArchitectureSet both{"arm64", "x86_64"};
    struct Case {
        AppScan scan;
        ArchitectureBlock block;
        std::string german;
        std::string english;
    };
    AppScan sealed = record({"arm64"}, {{mainPath, {"arm64"}}, {helperPath, both}});
    // Has to happen before the table is built, because the table stores a copy of the record.
    sealed.sealKeptBinaries = {helperPath};
    const std::vector<Case> cases = {
        {record({"x86_64"}, {{mainPath, {"x86_64"}}}), ArchitectureBlock::mainNotNative, mainText,
         "The main program does not support this Mac's native architecture. No architecture change."},
        {record(both, {{mainPath, both}, {helperPath, {"x86_64"}}}), ArchitectureBlock::foreignComponent, componentText,
         "The app contains components that do not run natively on this Mac. No architecture change."},
        {record({"arm64", "x86_64", "arm64e"}, {{mainPath, {"arm64", "x86_64", "arm64e"}}}), ArchitectureBlock::unusualVariant,
         variantText, "Unusual architecture variants: the app is not trimmed automatically."},
        {sealed, ArchitectureBlock::sealedBinaries,
         "Signatur würde ungültig: Die Universal-Programmdateien sind als Ressourcen versiegelt. Keine Architekturänderung.",
         "The signature would break: the Universal binaries are sealed as resources. No architecture change."},
    };
    for (const auto& c : cases) {
        // Stops at the first wrong block, since the texts below would then belong to another rule.
        ASSERT_EQ(c.scan.architectureBlock("arm64"), c.block) << c.german;
        EXPECT_EQ(c.scan.architectureBlockReason("arm64"), c.german);
        // The second argument selects English; left out, the text is German.
        EXPECT_EQ(c.scan.architectureBlockReason("arm64", true), c.english);
    }

    AppScan languages = record({"arm64"}, {{mainPath, {"arm64"}}}, false, 0);
    // One kept folder with 500 bytes and nothing on offer is enough to bring up the reason in both
    // languages.
    languages.languageFolders["/x/ja.lproj"] = {"ja", 500, false};
    EXPECT_EQ(languages.languageBlockReason(), "Signatur würde ungültig: Die Sprachordner sind versiegelt. Keine Sprachänderung.");
    EXPECT_EQ(languages.languageBlockReason(true), "The signature would break: the language folders are sealed. No language change.");
}

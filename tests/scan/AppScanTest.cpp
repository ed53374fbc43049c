#include "scan/AppScan.h"
#include "scan/HostArchitecture.h"

#include <gtest/gtest.h>

namespace {

const std::string mainText =
    "Das Hauptprogramm unterstützt die native Architektur dieses Macs nicht. Keine Architekturänderung.";
const std::string componentText =
    "Die App enthält Komponenten, die nicht nativ auf diesem Mac laufen. Keine Architekturänderung.";
const std::string variantText = "Ungewöhnliche Architekturvarianten: App wird nicht automatisch verschlankt.";

AppScan record(ArchitectureSet mainArchs, std::map<std::string, ArchitectureSet> binaries, bool universal = true,
               std::int64_t languageBytes = 0, std::vector<ScanIssue> issues = {})
{
    ArchitectureSet all;
    for (const auto& [path, archs] : binaries)
        all.insert(archs.begin(), archs.end());
    return AppScan("/Applications/Test.app", "Test", all, std::move(mainArchs), std::move(binaries),
                   {"de", "en", "base"}, universal, {"fr"}, 1000, languageBytes, std::move(issues));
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

TEST(AppScan, ArchitectureToRemove)
{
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

    const AppScan withIssue = record(both, {{mainPath, both}}, true, 1'000'000, {ScanIssue("/x", "kaputt")});
    EXPECT_FALSE(withIssue.hasRemovableLanguages());
    EXPECT_FALSE(withIssue.universal());

    EXPECT_FALSE(record(both, {{mainPath, both}}, false).universal());
    EXPECT_FALSE(record(both, {{mainPath, both}}, true, 0).hasRemovableLanguages());

    const std::string host = HostArchitecture::current();
    EXPECT_TRUE(record({host}, {{mainPath, {host}}, {helperPath, both}}, true).universal());
    const std::string other = AppScan::architectureToRemove(host);
    EXPECT_FALSE(record({other}, {{mainPath, {other}}}, true).universal());
}

TEST(AppScan, EveryRecordAndIssueGetsAFreshId)
{
    const ArchitectureSet both{"arm64", "x86_64"};
    EXPECT_NE(record(both, {}).id, record(both, {}).id);
    EXPECT_NE(ScanIssue("/a", "m").id, ScanIssue("/a", "m").id);
}

TEST(HostArchitecture, IsOneOfTheTwoNames)
{
    const std::string host = HostArchitecture::current();
    EXPECT_TRUE(host == "arm64" || host == "x86_64") << host;
#if defined(__x86_64__)
    EXPECT_EQ(host, "x86_64");
#endif
}

} // namespace

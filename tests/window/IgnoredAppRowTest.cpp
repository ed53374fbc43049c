/*
 * Checks the texts that the ignored-app row, the retained-app row and the size formatter produce
 * from scan results. record() builds the AppScan values in memory, so no bundle or scan is needed.
 * The wording follows the stored app language, which the reason test clears first and sets to
 * English halfway through.
 */
#include "WidgetTestSupport.h"

#include "language/AppLanguage.h"
#include "window/AppRow.h"
#include "window/IgnoredAppRow.h"
#include "window/RetainedAppRow.h"
#include "window/TrimWindowState.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// `main` reaches `mainArchitectures` in both cases, but decides `architectures` only when
// `universalBinary` is false. The byte counts are above zero exactly when there is something to
// remove.
AppScan record(std::string name, bool universalBinary, std::set<std::string> languages, ArchitectureSet main = {"arm64", "x86_64"})
{
    // For example, record("Old", false, {}, {"x86_64"}) is Intel only, while any universal record
    // lists both architectures.
    const ArchitectureSet architectures = universalBinary ? ArchitectureSet{"arm64", "x86_64"} : main;
    // Worked out before the initializer below moves `languages` away; asking for empty() after
    // that move would be unreliable.
    const std::int64_t languageBytes = languages.empty() ? 0 : 50'000;
    return AppScan{.url = "/Applications/" + name + ".app",
                   .name = name,
                   .architectures = architectures,
                   .mainArchitectures = main,
                   .binaryArchitectures = {{"/Applications/" + name + ".app/Contents/MacOS/" + name, architectures}},
                   .hasUniversalBinary = universalBinary,
                   .languages = std::move(languages),
                   .thinningBytes = universalBinary ? 1'000'000 : 0,
                   .languageBytes = languageBytes};
}

struct OfferCase {
    bool universal;
    std::set<std::string> languages;
    const char* line;
};

class IgnoredOfferLineTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(IgnoredOfferLineTest, SaysWhatTheIgnoredAppWouldOffer)
{
    TrimWindowState state;
    IgnoredAppRow row(state, record("Notes", GetParam().universal, GetParam().languages));
    EXPECT_EQ(row.offerLabel()->text(), QString::fromUtf8(GetParam().line));
}

// The separator belongs only between two parts: a universal app without languages gives
// "Universal", languages alone give a sorted list, and nothing to offer gives an empty line.
INSTANTIATE_TEST_SUITE_P(Offers, IgnoredOfferLineTest, ::testing::Values(
    OfferCase{true, {}, "Universal"},
    OfferCase{true, {"fr", "es"}, "Universal · es, fr"},
    OfferCase{false, {"ja", "fr", "it"}, "fr, it, ja"},
    OfferCase{false, {}, ""}));

TEST(RetainedAppRowTest, IntelAppsOnAppleSiliconNeedRosettaEverythingElseHasTheGeneralReason)
{
    // With no stored language the reasons come in German, which the first three checks rely on.
    clearSettings();
    const AppScan intel = record("Old", false, {}, {"x86_64"});
    const AppScan variant = record("Odd", true, {}, {"arm64", "x86_64"});
    EXPECT_TRUE(RetainedAppRow::reason(intel, "arm64").startsWith("Intel-App: benötigt auf Apple Silicon Rosetta."));
    // The same Intel app on an Intel host needs no Rosetta, so the reason depends on the host as
    // well as on the app.
    EXPECT_TRUE(RetainedAppRow::reason(intel, "x86_64").startsWith("Enthält nicht native Komponenten"));
    EXPECT_TRUE(RetainedAppRow::reason(variant, "arm64").startsWith("Enthält nicht native Komponenten"));
    AppLanguage::set("en");
    EXPECT_EQ(RetainedAppRow::reason(intel, "arm64"),
              "Intel app: requires Rosetta on Apple Silicon. Intel code is still needed and will be retained.");
    // Clears the English choice so that it does not carry over to later tests.
    clearSettings();
}

TEST(AppRowTest, ZeroSizesAreWordedByThePlatformFormatterNotAsZeroBytes)
{
    EXPECT_EQ(AppRow::formattedSize(0, false), "Null KB");
    EXPECT_EQ(AppRow::formattedSize(0, true), "Zero KB");
    // Compared with the shared formatter instead of a literal, so only zero has a wording fixed
    // here.
    EXPECT_EQ(AppRow::formattedSize(2'500'000, true), TrimWindowState::bytes(2'500'000, true));
}

} // namespace

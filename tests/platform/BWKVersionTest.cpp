/*
 * Checks the version and build read from a bundle's Info.plist and the values that stand in when
 * there are none. The first test writes a throwaway bundle for each case and asks four functions
 * about it. The second reads the program's own bundle in the build folder and compares it with the
 * compiled-in values, so that bundle has to be built before the test runs.
 */
#include "platform/BWKProduct.h"
#include "platform/BWKVersion.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;

TEST(BWKVersion, TheBundlesKeysElseWhatTheProgramIsBuiltAs)
{
    struct Case {
        const char* label;
        std::optional<PlistDict> info;   // none: the bundle has no Info.plist
        std::optional<std::string> version, build;
    };
    const std::vector<Case> cases{
        {"both keys", PlistDict{{"CFBundleShortVersionString", std::string("2.3")}, {"CFBundleVersion", std::string("41")}},
         "2.3", "41"},
        {"version only", PlistDict{{"CFBundleShortVersionString", std::string("2.3")}}, "2.3", std::nullopt},
        {"neither", PlistDict{{"CFBundleIdentifier", std::string("x")}}, std::nullopt, std::nullopt},
        {"not strings", PlistDict{{"CFBundleShortVersionString", std::int64_t{2}}, {"CFBundleVersion", true}},
         std::nullopt, std::nullopt},
        {"no Info.plist", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        BundleBuilder app(dir / "Some.app");
        // Without a plist the Contents folder is still made, so the bundle exists and just the
        // file is missing.
        if (c.info)
            app.info(*c.info);
        else
            fs::create_directories(app.path() / "Contents");
        EXPECT_EQ(BWKVersion::shortVersionIn(app.path()), c.version) << c.label;
        EXPECT_EQ(BWKVersion::buildIn(app.path()), c.build) << c.label;
        // The functions ending in In report an absent or non-string entry as nullopt, while these
        // two fall back entry by entry: "version only" gives 2.3 with build 10.
        EXPECT_EQ(BWKVersion::of(app.path()), c.version.value_or("1.0.0")) << c.label;
        EXPECT_EQ(BWKVersion::buildOf(app.path()), c.build.value_or("10")) << c.label;
    }
}

TEST(BWKVersion, TheProgramsInfoPlistCarriesWhatItIsBuiltAs)
{
    const fs::path program = fs::path(PARVELA_BUILD_DIR) / "parVELA.app";
    EXPECT_EQ(BWKVersion::shortVersionIn(program), BWKVersion::builtVersion());
    EXPECT_EQ(BWKVersion::buildIn(program), BWKVersion::builtBuild());
    // The literals pin the built values, so raising the version or build means changing them here
    // and in the fallbacks above.
    EXPECT_EQ(BWKVersion::builtVersion(), "1.0.0");
    EXPECT_EQ(BWKVersion::builtBuild(), "10");
    EXPECT_EQ(BWKVersion::current(), "1.0.0") << "the test program runs outside a bundle";
    EXPECT_EQ(std::string(BWKProduct::name), "parVELA");
}

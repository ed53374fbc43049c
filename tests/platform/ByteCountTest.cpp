#include "platform/ByteCount.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(ByteCount, TextPicksTheUnitBySizeAndTheNumberFormByLocale)
{
    struct Case {
        const char* locale;
        bool english;
        std::int64_t bytes;
        const char* expected;
    };
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        {"en_US", true, 0, "0 bytes"},
        {"de_DE", false, 0, "0 Byte"},
        {"en_US", true, -1, "-1 byte"},
        {"en_US", true, 999'499, "999 KB"},
        {"en_US", true, 999'500, "1 MB"},
        {"de_DE", false, 999'960'000, "1 GB"},
        {"de_DE", false, 1'006'000'000, "1,01 GB"},
        {"en_US", true, most, "9.22 EB"},
        {"de_DE", false, std::numeric_limits<std::int64_t>::min(), "-9,22 EB"},
        {"de-CH", false, 1'500'000, "1.5 MB"},
        {"fr_FR", true, 2'750'000'000'000, "2,75 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCount::text(c.bytes, c.english, c.locale), c.expected) << c.locale << " " << c.bytes;
}

TEST(ByteCount, TextWithoutALocaleFollowsTheDefaultOne)
{
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string german = ByteCount::text(12'340'000, false);
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const std::string english = ByteCount::text(12'340'000, true);
    icu::Locale::setDefault(before, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(german, "12,3 MB");
    EXPECT_EQ(english, "12.3 MB");
}

} // namespace

#include "platform/ByteCount.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(ByteCount, TextPicksTheUnitBySizeAndTheNumberFormByLanguage)
{
    struct Case {
        bool english;
        std::int64_t bytes;
        const char* expected;
    };
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        // Zero and one: the unit's singular only where the language has one.
        {true, 0, "0 bytes"},
        {false, 0, "0 Byte"},
        {true, 1, "1 byte"},
        {false, 1, "1 Byte"},
        {true, -1, "-1 byte"},
        {true, 2, "2 bytes"},
        {true, 999, "999 bytes"},
        {false, 999, "999 Byte"},
        // The unit changes where a count rounds to 1000 of the smaller one.
        {true, 1'000, "1 KB"},
        {false, 345'600, "346 KB"},
        {true, 495'000, "495 KB"},
        {true, 999'499, "999 KB"},
        {true, 999'500, "1 MB"},
        {false, 999'995'000, "1 GB"},
        {false, 999'994'999, "999,99 MB"},
        // Two fraction digits from MB up, trailing zeros dropped, the language's decimal sign.
        {true, 1'500'000, "1.5 MB"},
        {false, 1'500'000, "1,5 MB"},
        {true, 1'970'000, "1.97 MB"},
        {true, 2'000'000, "2 MB"},
        {false, 10'570'000, "10,57 MB"},
        {true, 10'570'000, "10.57 MB"},
        {true, 12'345'678, "12.35 MB"},
        {false, 12'345'678, "12,35 MB"},
        {false, 59'560'000'000, "59,56 GB"},
        {false, 1'006'000'000, "1,01 GB"},
        {false, 3'100'000'000'000, "3,1 TB"},
        {true, most, "9.22 EB"},
        {false, std::numeric_limits<std::int64_t>::min(), "-9,22 EB"},
        {true, -1'500'000, "-1.5 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCount::text(c.bytes, c.english), c.expected) << (c.english ? "en " : "de ") << c.bytes;
}

// The interface's language decides the number's form, whatever the process's locale says.
TEST(ByteCount, TheProcessLocaleDoesNotChangeTheNumberForm)
{
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    std::vector<std::string> seen;
    for (const char* locale : {"en_US", "de_CH", "fr_FR", "C"}) {
        icu::Locale::setDefault(icu::Locale(locale), status);
        seen.push_back(ByteCount::text(10'570'000, false) + " | " + ByteCount::text(2'500'000'000'000, true));
    }
    icu::Locale::setDefault(before, status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (const auto& text : seen)
        EXPECT_EQ(text, "10,57 MB | 2.5 TB");
}

} // namespace

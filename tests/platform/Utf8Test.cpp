#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* label;
    std::string bytes;
    std::string expected;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubsequence)
{
    const std::vector<DecodeCase> cases = {
        {"ascii", "plain", "plain"},
        {"valid multibyte", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80" "b", "a" + fffd + "b"},
        {"truncated three-byte at end", "a\xE2\x80", "a" + fffd},
        {"truncated then ascii", "\xE2\x80x", fffd + "x"},
        {"overlong two-byte", "\xC0\xAF", fffd + fffd},
        {"overlong three-byte", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"invalid lead", "\xFF\xFE", fffd + fffd},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::decodeLossy(c.bytes), c.expected) << c.label;
        EXPECT_EQ(Utf8::isValid(c.bytes), c.bytes == c.expected) << c.label;
        EXPECT_EQ(Utf8::decodeStrict(c.bytes).has_value(), c.bytes == c.expected) << c.label;
    }
}

TEST(Unicode, ComposedAndDecomposedNamesAreCanonicallyEqual)
{
    EXPECT_TRUE(Unicode::canonicallyEqual("Caf\xC3\xA9", "Cafe\xCC\x81"));
    EXPECT_FALSE(Unicode::canonicallyEqual("Cafe", "Caf\xC3\xA9"));
    EXPECT_EQ(Unicode::nfc("Cafe\xCC\x81"), "Caf\xC3\xA9");
    EXPECT_EQ(Unicode::nfc("bad\xFF"), "bad\xFF");
}

TEST(Uuid, VersionFourUpperCaseAndFresh)
{
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = Uuid::make();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace

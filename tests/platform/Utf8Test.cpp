/*
 * Checks the text helpers: decoding and validating UTF-8, white space, counting code points,
 * canonical equality of names, and fresh UUIDs. Inputs are mostly spelled as raw bytes, so the
 * expected results don't depend on the encoding of the source. Where a hex escape is followed by a
 * letter such as a or b, the literal is split, as the letter would otherwise be read as part of
 * the escape.
 */
#include "platform/Unicode.h"
#include "platform/Utf8.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* label;
    std::string bytes;
    std::string expected;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubsequence)
{
    // One mark stands for the longest start of a sequence that could still have become valid. E2
    // 80 is such a start, so a cut one gives a single mark. After E0 a byte 80 is not allowed, so
    // E0 80 AF falls apart into three. C0 and FF can't begin a sequence and count singly.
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
        // Valid means that lossy decoding changes nothing, so one comparison settles both the
        // check and the strict decoder. The zero byte is valid and kept.
        EXPECT_EQ(Utf8::isValid(c.bytes), c.bytes == c.expected) << c.label;
        EXPECT_EQ(Utf8::decodeStrict(c.bytes).has_value(), c.bytes == c.expected) << c.label;
    }
}

TEST(Utf8, WhiteSpaceIsFoundInEveryEncodedWidth)
{
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> pieces;
        std::string trimmed;
    };
    // Splitting drops all white space, trimming just that at the ends: the no-break space between
    // a and b survives the trim. U+200B does not count as white space, and the cut bytes E2 80
    // stay as a piece of text.
    const std::vector<Case> cases = {
        {"ascii", " \tarm64\r\n x86_64\v\f", {"arm64", "x86_64"}, "arm64\r\n x86_64"},
        {"next line and no-break space", "\xC2\x85" "a\xC2\xA0" "b\xC2\xA0", {"a", "b"}, "a\xC2\xA0" "b"},
        {"ogham, en quad, hair space", "\xE1\x9A\x80" "a\xE2\x80\x80" "b\xE2\x80\x8A", {"a", "b"}, "a\xE2\x80\x80" "b"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", {"a", "b"}, "a\xE2\x80\xA8" "b"},
        {"narrow and medium spaces", "\xE2\x80\xAF" "a\xE2\x81\x9F" "b", {"a", "b"}, "a\xE2\x81\x9F" "b"},
        {"ideographic space", "a\xE3\x80\x80", {"a"}, "a"},
        {"zero width space is none", "a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}, "a\xE2\x80\x8B" "b"},
        {"cut sequence at the end", "a \xE2\x80", {"a", "\xE2\x80"}, "a \xE2\x80"},
        {"only white space", " \xE3\x80\x80\n", {}, ""},
        {"empty", "", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::splitAtWhitespace(c.text), c.pieces) << c.label;
        EXPECT_EQ(Utf8::trimWhitespace(c.text), c.trimmed) << c.label;
    }
}

TEST(Utf8, CodePointsAreCountedByTheirFirstByte)
{
    EXPECT_EQ(Utf8::codePointCount(""), 0u);
    EXPECT_EQ(Utf8::codePointCount("abc"), 3u);
    // Four letters, a space, the ellipsis and the emoji make 7, although they take 13 bytes.
    EXPECT_EQ(Utf8::codePointCount("Caf\xC3\xA9 \xE2\x80\xA6\xF0\x9F\x98\x80"), 7u);
    // Continuation bytes run from 80 to BF, and both ends are tested. Where char is signed these
    // are negative, so a plain comparison with 0x80 would go wrong.
    EXPECT_TRUE(Utf8::isContinuation('\x80'));
    EXPECT_TRUE(Utf8::isContinuation('\xBF'));
    EXPECT_FALSE(Utf8::isContinuation('\xC3'));
    EXPECT_FALSE(Utf8::isContinuation('a'));
}

TEST(Unicode, ComposedAndDecomposedNamesAreCanonicallyEqual)
{
    // The same letter once as the single code point U+00E9 and once as e followed by the combining
    // accent U+0301.
    EXPECT_TRUE(Unicode::canonicallyEqual("Caf\xC3\xA9", "Cafe\xCC\x81"));
    EXPECT_FALSE(Unicode::canonicallyEqual("Cafe", "Caf\xC3\xA9"));
    EXPECT_EQ(Unicode::nfc("Cafe\xCC\x81"), "Caf\xC3\xA9");
    // Invalid UTF-8 comes back unchanged instead of being replaced, so the bytes of a name are not
    // lost.
    EXPECT_EQ(Unicode::nfc("bad\xFF"), "bad\xFF");
}

TEST(Uuid, VersionFourUpperCaseAndFresh)
{
    // The third group starts with 4 for the version, the fourth with 8, 9, A or B for the variant.
    // Lower case is refused.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = Uuid::make();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so its size shows that no id came twice.
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace

/*
 * Checks, repairs, counts and splits UTF-8 text byte by byte. Validation and lossy decoding walk
 * the input with the same sequence check, so they agree on what is malformed. Splitting and
 * trimming share one white space test that reports a length in bytes, so multi-byte spaces are
 * removed whole.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace Utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 with `invalidLength` set to the maximal
// prefix that could still have started a valid sequence (the unit replaced by one U+FFFD).
std::size_t validSequenceLength(std::string_view s, std::size_t i, std::size_t& invalidLength)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    invalidLength = 1;
    if (lead < 0x80)
        return 1;

    std::size_t need = 0;
    // Bounds for the second byte only. The narrower ones refuse overlong forms after E0 and F0,
    // surrogates after ED and values above U+10FFFF after F4.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence, so just
        // this one byte is invalid.
        return 0;
    }

    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const std::uint8_t b = byte(i + k);
        const bool ok = (k == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok)
            return 0;
        // Everything up to here could still begin a character. For E2 82 41 this reaches 2 before
        // 41 fails, so decodeLossy writes one U+FFFD and goes on at "A".
        invalidLength = k + 1;
    }
    return need + 1;
}

} // namespace

std::string decodeLossy(std::string_view bytes)
{
    std::string out;
    // Only a starting size: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        const std::size_t n = validSequenceLength(bytes, i, invalid);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(replacement);
            i += invalid;
        }
    }
    return out;
}

bool isValid(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t invalid = 1;
        const std::size_t n = validSequenceLength(bytes, i, invalid);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::optional<std::string> decodeStrict(std::string_view bytes)
{
    if (!isValid(bytes))
        return std::nullopt;
    return std::string(bytes);
}

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t codePointCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char byte : text)
        if (!isContinuation(byte))
            ++count;
    return count;
}

std::size_t whitespaceLength(std::string_view text, std::size_t at)
{
    // `at` must lie inside `text`, since the first byte is read unchecked; the later ones are read
    // only after a length test.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first == ' ' || (first >= 0x09 && first <= 0x0D))
        return 1;
    if (first == 0xC2 && at + 1 < text.size() && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0))
        return 2;
    if (first == 0xE1 && at + 2 < text.size() && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
        return 3; // U+1680
    if (first == 0xE2 && at + 2 < text.size()) {
        const unsigned char second = byte(at + 1);
        const unsigned char third = byte(at + 2);
        // The third byte picks out U+2000 to U+200A, U+2028, U+2029 and U+202F; the zero-width
        // space U+200B (third byte 8B) is not matched.
        if (second == 0x80 && ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF))
            return 3;
        if (second == 0x81 && third == 0x9F)
            return 3;
    }
    if (first == 0xE3 && at + 2 < text.size() && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3;
    return 0;
}

std::vector<std::string> splitAtWhitespace(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = whitespaceLength(text, i)) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // piece.
            current.clear();
            i += length;
        } else {
            current += text[i++];
        }
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

std::string_view trimWhitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = whitespaceLength(text, begin);
        if (length == 0)
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to where the last character starts, because
        // whitespaceLength only recognizes a space from its first byte.
        std::size_t start = end - 1;
        while (start > begin && isContinuation(text[start]))
            --start;
        const std::size_t length = whitespaceLength(text, start);
        // The space must reach exactly to `end`. In "a", space, stray 80 the space at 1 ends at 2
        // and not at 3, so nothing is cut.
        if (length == 0 || start + length != end)
            break;
        end = start;
    }
    // The result points into the caller's text and is valid only as long as that is.
    return text.substr(begin, end - begin);
}

} // namespace Utf8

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
        return 0;
    }

    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const std::uint8_t b = byte(i + k);
        const bool ok = (k == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok)
            return 0;
        invalidLength = k + 1;
    }
    return need + 1;
}

} // namespace

std::string decodeLossy(std::string_view bytes)
{
    std::string out;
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

} // namespace Utf8

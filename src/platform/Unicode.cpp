/*
 * Normalizes UTF-8 text to NFC with ICU and compares strings by that form. Text that needs no ICU
 * or cannot be normalized comes back as it was.
 */
#include "platform/Unicode.h"

#include "platform/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Unicode {

std::string nfc(std::string_view text)
{
    bool ascii = true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    // ASCII is already in NFC. Malformed text must not reach ICU, whose fromUTF8 would put U+FFFD
    // in place of the bad bytes.
    if (ascii || !Utf8::isValid(text))
        return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normal = normalizer->normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    // Identical bytes settle it without normalizing either side.
    return a == b || nfc(a) == nfc(b);
}

} // namespace Unicode

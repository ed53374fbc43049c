#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utf8 {

// Decodes `bytes` as UTF-8, replacing every maximal invalid subsequence with U+FFFD; never fails.
std::string decodeLossy(std::string_view bytes);

// The bytes unchanged when they are valid UTF-8, otherwise absent.
std::optional<std::string> decodeStrict(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValid(std::string_view bytes);

// True for a byte that continues a multi-byte sequence (10xxxxxx) and so starts no character.
bool isContinuation(char byte);

// The characters (code points) in `text`: its bytes that are no continuation bytes.
std::size_t codePointCount(std::string_view text);

// The length in bytes of the white space or line break starting at `at`: ASCII space, tab and
// line breaks (U+0009–U+000D), NEL, no-break space, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000; 0 when there is none.
std::size_t whitespaceLength(std::string_view text, std::size_t at);

// The pieces of `text` between runs of white space (as whitespaceLength), without empty ones.
std::vector<std::string> splitAtWhitespace(std::string_view text);

// `text` without white space (as whitespaceLength) at either end.
std::string_view trimWhitespace(std::string_view text);

} // namespace Utf8

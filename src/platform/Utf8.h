#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace Utf8 {

// Decodes `bytes` as UTF-8, replacing every maximal invalid subsequence with U+FFFD; never fails.
std::string decodeLossy(std::string_view bytes);

// The bytes unchanged when they are valid UTF-8, otherwise absent.
std::optional<std::string> decodeStrict(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool isValid(std::string_view bytes);

} // namespace Utf8

#pragma once
#include <string>
#include <string_view>

namespace Unicode {

// The NFC form of UTF-8 text; bytes that are not valid UTF-8 are returned unchanged.
std::string nfc(std::string_view text);

// Canonically equivalent strings are equal: "é" precomposed equals "e" + combining acute.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace Unicode

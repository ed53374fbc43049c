#pragma once
#include <cstdint>
#include <string>

// Byte counts as people read them: the one formatter for every size the window, the notices and
// the tools show, so the same count always reads the same (the Qt side converts the text).
namespace ByteCount {

// A decimal unit by size (1 KB = 1000 bytes): below 1000 "1 byte", "999 bytes" / "1 Byte",
// "999 Byte"; above, KB whole, MB and larger units with two fraction digits at most (trailing zeros
// dropped), a count that rounds to 1000 of one unit shown in the next. The number in the form of
// the interface language, never of the process's locale: en_US when `english` ("10.57 MB"), else
// de_DE ("10,57 MB").
std::string text(std::int64_t bytes, bool english);

} // namespace ByteCount

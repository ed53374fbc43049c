#pragma once
#include <cstdint>
#include <string>

// Byte counts as people read them: the one formatter for the notices, the window and the tools
// (the Qt side converts the text).
namespace ByteCount {

// Decimal megabytes with 1–2 fraction digits in en_US or de_DE form, e.g. "2,500.0 MB" /
// "2.500,0 MB"; negative counts read as 0.
std::string megabytes(std::int64_t bytes, bool english);

// A decimal unit by size (1 KB = 1000 bytes): below 1000 "1 byte", "999 bytes" / "999 Byte";
// above, KB whole, MB with one and GB to EB with two fraction digits at most (trailing zeros
// dropped), a count that rounds to 1000 of one unit shown in the next. The number in the form of
// `locale` (an ICU or BCP 47 name such as "de_DE"; empty: the process's default locale).
std::string text(std::int64_t bytes, bool english, const std::string& locale = {});

} // namespace ByteCount

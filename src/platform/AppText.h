#pragma once
#include <cstdint>
#include <string>

// Every user-visible text is written as a German/English pair and resolved when it is produced.
namespace AppText {

// Returns `en` when `english` is true and `de` otherwise; never looks anything up.
inline std::string choose(bool english, std::string de, std::string en)
{
    return english ? std::move(en) : std::move(de);
}

// `one` for a count of exactly 1, `other` for every other count (0 included): German and English
// make only this distinction ("1 Sprache", "0 Sprachen", "2 Sprachen").
inline std::string forCount(std::int64_t count, std::string one, std::string other)
{
    return count == 1 ? std::move(one) : std::move(other);
}

} // namespace AppText

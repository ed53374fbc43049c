#pragma once
#include <string>

// Every user-visible text is written as a German/English pair and resolved when it is produced.
namespace AppText {

// Returns `en` when `english` is true and `de` otherwise; never looks anything up.
inline std::string choose(bool english, std::string de, std::string en)
{
    return english ? std::move(en) : std::move(de);
}

} // namespace AppText

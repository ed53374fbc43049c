#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BundleCleaner {

// Wraps `text` in single quotes, each inner quote written as '\'' , so a POSIX shell receives
// exactly one argument with exactly this text, whatever it contains.
std::string shellQuote(std::string_view text);

// The words of `text` made of words separated by single spaces, each written with shellQuote or
// bare (no space, quote, backslash or character the shell treats specially); none for any other text.
std::optional<std::vector<std::string>> shellWords(std::string_view text);

} // namespace BundleCleaner

#pragma once
#include <string>
#include <string_view>

namespace BundleCleaner {

// Wraps `text` in single quotes, each inner quote written as '\'' , so a POSIX shell receives
// exactly one argument with exactly this text, whatever it contains.
std::string shellQuote(std::string_view text);

} // namespace BundleCleaner

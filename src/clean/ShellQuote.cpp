/*
 * Writes text as a single-quoted shell word and reads a line of such words back. The two functions
 * are inverse: words passed through shellQuote and joined with single spaces come back unchanged
 * from shellWords. The reader walks the text once and gives up at the first character outside its
 * narrow grammar, so a caller gets either all the words or none.
 */
#include "clean/ShellQuote.h"

#include <cctype>
#include <cstring>

namespace BundleCleaner {

std::string shellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the quoting closes, adds \' and opens
        // again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

namespace {

// Characters a bare word may hold: none the shell would read as anything but itself.
bool bare(char c)
{
    // strchr also matches the terminating null, so '\0' is ruled out first; the cast keeps isalnum
    // defined for negative chars.
    return c != '\0' && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%+,-./:=@_", c) != nullptr);
}

} // namespace

std::optional<std::vector<std::string>> shellWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty(), because '' is a valid word without characters.
    bool inWord = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ') {
            if (!inWord)
                return std::nullopt; // a leading or doubled space
            words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            word.append(text.substr(i + 1, end - i - 1));
            inWord = true;
            i = end + 1;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
            // Quoted, escaped and bare pieces that touch add to the same word; only a space ends
            // it.
            word += '\'';
            inWord = true;
            i += 2;
        } else if (bare(c)) {
            word += c;
            inWord = true;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    if (!inWord)
        return std::nullopt; // empty, or a trailing space
    words.push_back(std::move(word));
    return words;
}

} // namespace BundleCleaner

/*
 * Normalizes language names and decides from the result which localisations may be removed.
 * languageCode produces the code; keep tests it whole, while the other predicates also look its
 * primarySubtag up in the ISO list or the caller's protected set. They normalize their argument
 * themselves, so callers may pass raw folder names.
 */
#include "scan/BundleScannerLanguages.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace BundleScanner {
namespace {

std::string lowercase(std::string_view text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower;
    }
    // The root locale keeps the result independent of the user's language, whose casing rules may
    // differ.
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

// Empty pieces are dropped, so "a--b" gives "a" and "b". The views point into `text`, which must
// outlive them.
std::vector<std::string_view> pieces(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // For the last piece find returns npos, clamped to the end; start then becomes size + 1
        // and ends the loop.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isGenderWord(std::string_view piece)
{
    const std::string lower = lowercase(piece);
    return lower == "feminine" || lower == "masculine" || lower == "neuter";
}

} // namespace

std::string languageCode(std::string_view name)
{
    std::string dashed(name);
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    std::string joined;
    for (const auto piece : pieces(dashed, '-')) {
        if (isGenderWord(piece))
            continue;
        if (!joined.empty())
            joined += '-';
        joined += piece;
    }
    // The whole name is compared: "English_feminine" becomes en, while "English-US" stays as it
    // is.
    const std::string lower = lowercase(joined);
    if (lower == "english")
        return "en";
    if (lower == "german")
        return "de";
    if (lower == "base")
        return "Base";
    return joined;
}

std::string primarySubtag(std::string_view normalizedCode)
{
    const std::string lower = lowercase(normalizedCode);
    const auto parts = pieces(lower, '-');
    return parts.empty() ? std::string() : std::string(parts.front());
}

bool keep(std::string_view code)
{
    const std::string lc = lowercase(languageCode(code));
    // The dash in the prefixes keeps a code such as "den" from passing as a form of de.
    return lc == "base" || lc == "de" || lc == "en" || lc.starts_with("de-") || lc.starts_with("en-");
}

const std::unordered_set<std::string>& knownLanguageCodes()
{
    static std::once_flag once;
    static std::unordered_set<std::string> codes;
    // Once filled, the set is not changed again, so threads can read it without a lock.
    std::call_once(once, [] {
        for (const char* const* code = uloc_getISOLanguages(); code && *code; ++code)
            codes.insert(lowercase(*code));
    });
    return codes;
}

bool isKnownLanguage(std::string_view code)
{
    return keep(code) || knownLanguageCodes().contains(primarySubtag(languageCode(code)));
}

bool isRequired(std::string_view code, const std::set<std::string>& protectedSet)
{
    const std::string subtag = primarySubtag(languageCode(code));
    if (subtag.empty())
        return protectedSet.contains(lowercase(code));
    return protectedSet.contains(subtag);
}

bool isRemovableLanguage(std::string_view code, const std::set<std::string>& protectedSet)
{
    // With "fr" in the protected set, "fr-CA" stays while "it" may go.
    return !keep(code) && knownLanguageCodes().contains(primarySubtag(languageCode(code)))
        && !isRequired(code, protectedSet);
}

} // namespace BundleScanner

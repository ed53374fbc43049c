#pragma once
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

// The language rules the scanner and the cleaner apply alike, so the estimate shown before a
// cleanup and the folders it removes agree.
namespace BundleScanner {

// The normalized code of a localisation folder name (without ".lproj") or a development region:
// "_" becomes "-", gender words are dropped, English/German/Base become en/de/Base; anything else
// keeps its letter case (zh_Hans → zh-Hans, fr-feminine → fr, French stays French).
std::string languageCode(std::string_view name);

// Codes never removed: Base, de, en and their regional forms.
bool keep(std::string_view code);

// `keep`, or the primary subtag is an ISO language code.
bool isKnownLanguage(std::string_view code);

// The primary subtag (or, for a code without one, the lower-cased code itself) is in `protectedSet`.
bool isRequired(std::string_view code, const std::set<std::string>& protectedSet);

// The removal rule: a known ISO language that is neither kept nor required by the bundle.
bool isRemovableLanguage(std::string_view code, const std::set<std::string>& protectedSet);

// Every two- and three-letter ISO language code in lower case, as the locale services list them;
// built once, safely when several threads ask first.
const std::unordered_set<std::string>& knownLanguageCodes();

// The lower-case first piece of a code split at "-" (empty when there is none).
std::string primarySubtag(std::string_view normalizedCode);

} // namespace BundleScanner

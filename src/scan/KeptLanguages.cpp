/*
 * Collects language codes from the environment and from the user's choice, and answers whether a
 * given code shares a primary subtag with one of them. Every code enters a set through entry(),
 * which normalizes it or refuses it, so the two lists hold only accepted codes. One process-wide
 * set sits behind a mutex: use() replaces it and current() hands out a copy.
 */
#include "scan/KeptLanguages.h"

#include "scan/BundleScannerLanguages.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex currentLock;
// The reference may be used only while currentLock is held; the set is built empty on first use.
KeptLanguages& currentSet()
{
    static KeptLanguages kept;
    return kept;
}

// A locale value without its encoding and modifier: fr_FR.UTF-8@euro gives fr_FR.
std::string_view localeName(std::string_view value)
{
    return value.substr(0, value.find_first_of(".@"));
}

void appendEntry(std::vector<std::string>& list, std::string_view text)
{
    // Repeats are found after normalization, so pt_BR and pt-BR count as one while pt and pt-BR
    // both stay. The first occurrence fixes the position.
    if (auto code = KeptLanguages::entry(text); code && std::find(list.begin(), list.end(), *code) == list.end())
        list.push_back(std::move(*code));
}

} // namespace

KeptLanguages::KeptLanguages(const std::vector<std::string>& system, const std::vector<std::string>& chosen)
{
    for (const auto& code : system)
        appendEntry(system_, code);
    for (const auto& code : chosen)
        appendEntry(chosen_, code);
}

KeptLanguages::Environment KeptLanguages::defaultEnvironment()
{
    return [](const char* name) -> const char* { return std::getenv(name); };
}

std::vector<std::string> KeptLanguages::systemPreferred(const Environment& environment)
{
    std::vector<std::string> preferred;
    const auto add = [&](std::string_view value) {
        const std::string_view name = localeName(value);
        if (name != "C" && name != "POSIX")
            appendEntry(preferred, name);
    };
    if (const char* list = environment("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            // Without a further colon find() gives npos, which min() turns into the rest's length.
            // For "fr:de" the first round takes "fr" and drops three characters; the second takes
            // "de" and leaves nothing, which ends the loop.
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            add(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    // Each variable adds its language; LC_ALL does not hide the others here.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = environment(variable))
            add(value);
    return preferred;
}

std::optional<std::string> KeptLanguages::entry(std::string_view text)
{
    const std::string code = BundleScanner::languageCode(text);
    const std::string subtag = BundleScanner::primarySubtag(code);
    if (subtag.empty() || !BundleScanner::isKnownLanguage(code) || code == "Base")
        return std::nullopt;
    return code;
}

KeptLanguages KeptLanguages::forUser(const std::vector<std::string>& chosen)
{
    return KeptLanguages(systemPreferred(), chosen);
}

std::set<std::string> KeptLanguages::subtags() const
{
    std::set<std::string> subtags;
    for (const auto* list : {&system_, &chosen_})
        for (const auto& code : *list)
            subtags.insert(BundleScanner::primarySubtag(code));
    return subtags;
}

bool KeptLanguages::keeps(std::string_view code) const
{
    // Both sides are cut to the primary subtag, so a kept pt-BR also matches pt_PT.
    return subtags().contains(BundleScanner::primarySubtag(BundleScanner::languageCode(code)));
}

KeptLanguages KeptLanguages::current()
{
    const std::lock_guard lock(currentLock);
    // The copy is made before the lock is released, so a later use() cannot change it under the
    // caller.
    return currentSet();
}

void KeptLanguages::use(KeptLanguages kept)
{
    const std::lock_guard lock(currentLock);
    currentSet() = std::move(kept);
}

std::string KeptLanguages::name(std::string_view code, bool english)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        icu::Locale::forLanguageTag(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
    // A code that ICU cannot parse as a language tag is returned as it came.
    if (U_FAILURE(status) || locale.isBogus())
        return std::string(code);
    icu::UnicodeString display;
    locale.getDisplayName(icu::Locale(english ? "en" : "de"), display);
    std::string name;
    display.toUTF8String(name);
    return name.empty() ? std::string(code) : name;
}

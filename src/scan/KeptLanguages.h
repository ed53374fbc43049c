#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The languages kept in every bundle beyond German, English, Base and the bundle's development
// languages: the ones the user's system prefers and the ones the user named. A language is kept by
// its primary subtag, so "pt" keeps pt, pt-BR and pt_PT alike, and so does "pt-BR". It only ever
// adds to what the language rules keep; nothing they protect can become removable through it.
class KeptLanguages {
public:
    // Looks up one environment variable; null when it is not set.
    using Environment = std::function<const char*(const char* name)>;

    KeptLanguages() = default;
    // `system` and `chosen` are taken through `entry`; what it refuses is dropped, repeats too.
    KeptLanguages(const std::vector<std::string>& system, const std::vector<std::string>& chosen);

    // The languages this user's system prefers, in order: the LANGUAGE list (colon-separated), then
    // LC_ALL, LC_MESSAGES and LANG. Encodings and modifiers are dropped (fr_FR.UTF-8@euro gives
    // fr-FR); "C", "POSIX", empty values and names that are not languages give nothing.
    static std::vector<std::string> systemPreferred(const Environment& environment = defaultEnvironment());

    // A language as a user or a command line names it, normalized like a folder name (pt_BR gives
    // pt-BR); absent unless its primary subtag is an ISO language code.
    static std::optional<std::string> entry(std::string_view text);

    // The system's languages of this process followed by `chosen`.
    static KeptLanguages forUser(const std::vector<std::string>& chosen);

    const std::vector<std::string>& system() const { return system_; }
    const std::vector<std::string>& chosen() const { return chosen_; }
    // The lower-case primary subtags of every entry: what the scanner adds to a bundle's protected set.
    std::set<std::string> subtags() const;
    // The code's primary subtag is one of `subtags`.
    bool keeps(std::string_view code) const;

    // The set the scanner applies in this process; empty until `use` is called. Any thread.
    static KeptLanguages current();
    // Replaces it; scans started afterwards apply the new set.
    static void use(KeptLanguages kept);

    // The language's name in German or English as the locale data has it ("Französisch", "Portuguese
    // (Brazil)"); the code itself when the data knows no name.
    static std::string name(std::string_view code, bool english);

private:
    static Environment defaultEnvironment();

    std::vector<std::string> system_;
    std::vector<std::string> chosen_;
};

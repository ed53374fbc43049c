/*
 * Pins the rules that turn a language folder name into a decision to offer it for removal or not.
 * A name is normalized to a code, and it is removable if the code is known, is not German, English
 * or Base, and its primary subtag is not in the protected set. Most checks are tables of names and
 * results; the last one covers the shared table of known codes.
 */
#include "scan/BundleScannerLanguages.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BundleScanner;

TEST(LanguageRules, NormalizesFolderNames)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"zh_Hans", "zh-Hans"}, {"pt-BR", "pt-BR"},     {"fr-feminine", "fr"}, {"English", "en"},
        {"ENGLISH", "en"},      {"German", "de"},       {"base", "Base"},      {"Base", "Base"},
        {"French", "French"},   {"de_CH", "de-CH"},     {"en__GB", "en-GB"},   {"Masculine_es", "es"},
        {"es-neuter-MX", "es-MX"}, {"_", ""},           {"Resources", "Resources"},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(languageCode(name), code) << name;
}

TEST(LanguageRules, KeepsGermanEnglishAndBase)
{
    for (const char* code : {"en", "English", "en_GB", "en-GB", "de", "German", "de_CH", "Base", "BASE", "EN-us"})
        EXPECT_TRUE(keep(code)) << code;
    // Matching works on whole subtags, not prefixes: denmark starts with de and english-ish with
    // English, yet neither is kept.
    for (const char* code : {"fr", "French", "denmark", "english-ish", "", "Resources"})
        EXPECT_FALSE(keep(code)) << code;
}

TEST(LanguageRules, KnowsIsoCodesOnly)
{
    for (const char* code : {"fr", "zh_Hans", "pt-BR", "ja", "ast", "Base", "English"})
        EXPECT_TRUE(isKnownLanguage(code)) << code;
    for (const char* code : {"French", "Elvish", "Resources", "", "xx-YY"})
        EXPECT_FALSE(isKnownLanguage(code)) << code;
}

TEST(LanguageRules, RemovableRuleCombinesKeepKnownAndRequired)
{
    const std::set<std::string> none{"de", "en", "base"};
    const std::set<std::string> french{"de", "en", "base", "fr"};
    struct Case {
        const char* code;
        // A reference, so the set must outlive the cases; both sets are named locals declared
        // before the table.
        const std::set<std::string>& protectedSet;
        bool removable;
    };
    // With fr protected, fr-CA is blocked through its primary subtag. French stays unremovable
    // even without that protection, because it is not a known code.
    const std::vector<Case> cases{
        {"fr", none, true},          {"fr", french, false},      {"fr-CA", french, false},  {"fr_CA", french, false},
        {"fr-CA", none, true},       {"zh_Hans", none, true},    {"ja", none, true},        {"French", none, false},
        {"Resources", none, false},  {"en", none, false},        {"English", none, false},  {"de_CH", none, false},
        {"Base", none, false},       {"fr-feminine", french, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRemovableLanguage(c.code, c.protectedSet), c.removable) << c.code;

    EXPECT_TRUE(isRequired("FR_ca", french));
    EXPECT_FALSE(isRequired("ja", french));
    // A code with no subtag at all is looked up as written, lower-cased.
    EXPECT_TRUE(isRequired("_", {"_"}));
    EXPECT_FALSE(isRequired("_", {""}));
}

TEST(LanguageRules, KnownCodesAreBuiltOnceForConcurrentCallers)
{
    // Each thread writes its own slot and both are joined before the slots are read, so the test
    // itself has no data race.
    const std::unordered_set<std::string>* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = &knownLanguageCodes(); });
    std::thread second([&] { seen[1] = &knownLanguageCodes(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    const auto& codes = *seen[0];
    EXPECT_GT(codes.size(), 500u);
    for (const char* code : {"fr", "de", "ja", "zh", "ast", "haw"})
        EXPECT_TRUE(codes.contains(code)) << code;
    // Base passes isKnownLanguage but has four letters, so it cannot come from this table.
    for (const auto& code : codes) {
        EXPECT_TRUE(code.size() == 2 || code.size() == 3) << code;
    }
}

/*
 * Checks how the languages to keep are worked out and how they change what a bundle scan offers
 * for removal. Locale parsing, entry normalization and naming are compared directly with expected
 * values, while the scan tests build a bundle with ten language folders, install a kept set and
 * scan. That set is static state the scanner picks up without being handed it, so a test installs
 * it before scanning and puts the old one back afterwards.
 */
#include "scan/BundleScanner.h"
#include "scan/KeptLanguages.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <map>

namespace fs = std::filesystem;

namespace {

// The codes the scan of `bundle` offers for removal.
std::set<std::string> removableCodes(const fs::path& bundle)
{
    std::set<std::string> codes;
    for (const auto& [folder, removable] : BundleScanner::scanWithPool(bundle).languageFolders)
        codes.insert(removable.code);
    return codes;
}

// Puts the scanner's kept set back to the one it had before the test.
struct KeptForTest {
    // The member is initialized before the constructor body runs, so it holds the old set by the
    // time use() replaces it. Restoring in the destructor also covers a test that leaves early
    // through a failed ASSERT.
    explicit KeptForTest(KeptLanguages kept) : before(KeptLanguages::current()) { KeptLanguages::use(std::move(kept)); }
    ~KeptForTest() { KeptLanguages::use(before); }
    KeptLanguages before;
};

fs::path portugueseAndMore(const fs::path& folder)
{
    auto app = BundleBuilder::app(folder / "Many.app", "Many", ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable()));
    for (const char* name : {"pt", "pt-BR", "pt_PT", "fr", "fr_CA", "ja", "de", "en", "Base", "French"})
        app.lproj("Contents/Resources", name, {1000});
    return app.path();
}

} // namespace

TEST(KeptLanguages, SystemLanguagesComeFromTheLocaleVariablesInOrder)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        std::vector<std::string> preferred;
    };
    // An empty item, as between the colons of pt_BR::ja, is skipped. Duplicates are dropped by
    // full code: fr and fr-FR both stay, while fr_FR from LANG adds nothing new.
    const std::vector<Case> cases = {
        {"LANG alone", {{"LANG", "fr_FR.UTF-8"}}, {"fr-FR"}},
        {"a modifier", {{"LANG", "ca_ES.UTF-8@valencia"}}, {"ca-ES"}},
        {"the C locales name nothing", {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}, {"LC_MESSAGES", "C"}}, {}},
        {"LANGUAGE first, then LC_ALL, LC_MESSAGES, LANG",
         {{"LANGUAGE", "pt_BR::ja"}, {"LC_ALL", "nl_NL"}, {"LC_MESSAGES", "sv_SE.UTF-8"}, {"LANG", "fi_FI"}},
         {"pt-BR", "ja", "nl-NL", "sv-SE", "fi-FI"}},
        {"repeats once", {{"LANGUAGE", "fr:fr_FR"}, {"LANG", "fr_FR.UTF-8"}}, {"fr", "fr-FR"}},
        {"names that are not languages", {{"LANGUAGE", "Klingonisch:$(rm -rf ~):"}, {"LANG", "xx_YY"}}, {}},
        {"empty values", {{"LANGUAGE", ""}, {"LANG", ""}}, {}},
        {"nothing set", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stands in for getenv: a null pointer means unset, as opposed to set but empty. The
        // returned pointer stays valid because the map in the case outlives the call.
        const auto preferred = KeptLanguages::systemPreferred([&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(preferred, c.preferred);
    }
}

TEST(KeptLanguages, EntriesAreLanguageCodesNormalizedLikeFolderNames)
{
    // English maps to en but French has no mapping and is refused. A line break spoils the whole
    // entry instead of yielding fr.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"pt", "pt"}, {"pt_BR", "pt-BR"}, {"zh_Hans", "zh-Hans"}, {"English", "en"}, {"fr-feminine", "fr"},
        {"French", std::nullopt}, {"Base", std::nullopt}, {"xx", std::nullopt}, {"", std::nullopt},
        {"--", std::nullopt}, {"fr\nja", std::nullopt},
    };
    for (const auto& [text, entry] : cases)
        EXPECT_EQ(KeptLanguages::entry(text), entry) << text;
}

TEST(KeptLanguages, APrimarySubtagKeepsEveryRegionAndNothingElse)
{
    TempDir dir;
    const fs::path app = portugueseAndMore(dir.path());
    // Even with an empty kept set, de, en, Base and French are not offered.
    const std::set<std::string> all{"fr", "fr-CA", "ja", "pt", "pt-BR", "pt-PT"};
    {
        KeptForTest none{KeptLanguages()};
        EXPECT_EQ(removableCodes(app), all);
    }
    for (const char* kept : {"pt", "pt-BR", "pt_PT"}) {
        SCOPED_TRACE(kept);
        KeptForTest keep{KeptLanguages({}, {kept})};
        EXPECT_EQ(removableCodes(app), (std::set<std::string>{"fr", "fr-CA", "ja"}));
        EXPECT_TRUE(KeptLanguages::current().keeps("pt_BR"));
        EXPECT_FALSE(KeptLanguages::current().keeps("fr"));
    }
}

TEST(KeptLanguages, AFrenchSystemKeepsFrenchInEveryScan)
{
    TempDir dir;
    const fs::path app = portugueseAndMore(dir.path());
    const char* before = std::getenv("LANG");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    KeptForTest french{KeptLanguages::forUser({"ja"})};
    // LANG goes back before any scan, so the expectations below rest on what forUser captured, not
    // on the environment at scan time.
    before ? ::setenv("LANG", saved.c_str(), 1) : ::unsetenv("LANG");

    EXPECT_EQ(KeptLanguages::current().system(), std::vector<std::string>{"fr-FR"});
    EXPECT_EQ(KeptLanguages::current().chosen(), std::vector<std::string>{"ja"});
    const AppScan scan = BundleScanner::scanWithPool(app);
    EXPECT_EQ(removableCodes(app), (std::set<std::string>{"pt", "pt-BR", "pt-PT"}));
    for (const char* always : {"de", "en", "base", "fr", "ja"})
        EXPECT_TRUE(scan.protectedLanguages.contains(always)) << always;
}

TEST(KeptLanguages, NamesComeFromTheLocaleDataInTheInterfaceLanguage)
{
    EXPECT_EQ(KeptLanguages::name("fr", false), "Französisch");
    EXPECT_EQ(KeptLanguages::name("fr", true), "French");
    EXPECT_EQ(KeptLanguages::name("pt-BR", true), "Portuguese (Brazil)");
    EXPECT_EQ(KeptLanguages::name("ja", false), "Japanisch");
}

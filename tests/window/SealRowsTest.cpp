/*
 * Checks how app rows explain what is kept so that a signature stays valid, using scan records
 * built in memory instead of bundles on disk. sealedRecords() supplies four apps with different
 * mixes of removable and kept parts; the fixture puts them into a TrimWindowState, whose filters
 * decide which app belongs in which list. The tests pass those lists to AppListCard::refresh and
 * read the resulting labels, in German first and then in English. Texts are made during refresh,
 * so a card has to be refreshed after a language switch before its labels are read again.
 */
#include "WidgetTestSupport.h"

#include "language/AppLanguage.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/RetainedAppRow.h"
#include "window/SymbolLabel.h"
#include "window/TrimWindowState.h"

#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Given both to the state and to each refresh; the two must agree, or the filtering and the row
// texts would assume different processors.
const std::string host = "x86_64";

std::string bundleOf(const std::string& name)
{
    return "/Applications/" + name + ".app";
}

// A record the way the scan leaves it when the seal keeps some folders or binaries.
AppScan sealedRecord(const std::string& name, ArchitectureSet main, std::map<std::string, LanguageFolder> folders,
                     std::set<std::string> keptBinaries = {})
{
    const std::string bundle = bundleOf(name);
    // The main binary takes the path Contents/MacOS/name with the given architectures; kept
    // binaries are then added as Universal ones.
    std::map<std::string, ArchitectureSet> binaries{{bundle + "/Contents/MacOS/" + name, main}};
    for (const auto& binary : keptBinaries)
        binaries[binary] = {"arm64", "x86_64"};
    std::set<std::string> languages{"Base", "en"};
    std::int64_t languageBytes = 0;
    for (const auto& [path, folder] : folders) {
        languages.insert(folder.code);
        // A folder's code is listed in either case, but its bytes count only if removing it keeps
        // the seal. For Atlas that is 40,000 + 30,000 = 70,000, without the 6,000 of it.lproj.
        languageBytes += folder.keepsSeal ? folder.bytes : 0;
    }
    // Two architectures in the main binary mean 400,000 bytes to save by thinning. Dune, with
    // x86_64 alone, gets 0, although hasUniversalBinary is true because of its helper.
    const bool universalMain = main.size() == 2;
    return AppScan{.url = bundle,
                   .name = name,
                   .architectures = {"arm64", "x86_64"},
                   .mainArchitectures = main,
                   .binaryArchitectures = binaries,
                   .protectedLanguages = {"de", "en", "base"},
                   .hasUniversalBinary = true,
                   .languages = languages,
                   .thinningBytes = universalMain ? 400'000 : 0,
                   .languageBytes = languageBytes,
                   .languageFolders = std::move(folders),
                   .sealKeptBinaries = std::move(keptBinaries)};
}

// Atlas has two removable folders and one the seal requires. Beacon has one removable folder and
// one sealed helper binary. In Cinder both folders are required, but the main binary can be
// thinned. Dune has an Intel main binary and a sealed Universal helper, so nothing is left to
// offer. The tests address rows by index, so adding or renaming an app here shifts their
// expectations.
std::vector<AppScan> sealedRecords()
{
    const std::string atlas = bundleOf("Atlas") + "/Contents/";
    const std::string beacon = bundleOf("Beacon") + "/Contents/";
    const std::string cinder = bundleOf("Cinder") + "/Contents/";
    const std::string dune = bundleOf("Dune") + "/Contents/";
    return {
        sealedRecord("Atlas", {"arm64", "x86_64"},
                     {{atlas + "Resources/fr.lproj", {"fr", 40'000, true}},
                      {atlas + "Resources/ja.lproj", {"ja", 30'000, true}},
                      {atlas + "SharedSupport/Templates/it.lproj", {"it", 6'000, false}}}),
        sealedRecord("Beacon", {"arm64", "x86_64"}, {{beacon + "Resources/fr.lproj", {"fr", 20'000, true}}},
                     {beacon + "Helpers/tool"}),
        sealedRecord("Cinder", {"arm64", "x86_64"},
                     {{cinder + "Resources/fr.lproj", {"fr", 20'000, false}},
                      {cinder + "Resources/ja.lproj", {"ja", 10'000, false}}}),
        sealedRecord("Dune", {"x86_64"}, {}, {dune + "Helpers/tool"}),
    };
}

// For an AppRow, "seal" picks the seal label and any other word the detail text; for a
// RetainedAppRow the word is ignored. Pass just these two row types, since the result of the
// second cast is used without a check.
QString labelText(QWidget* row, const char* which)
{
    if (auto* app = qobject_cast<AppRow*>(row))
        return std::string(which) == "seal" ? app->sealLabel()->text() : app->detailText();
    return qobject_cast<RetainedAppRow*>(row)->reasonLabel()->text();
}

class SealRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        state.setScans(sealedRecords());
        state.setHasScanned(true);
    }
    void TearDown() override { clearSettings(); }

    // The injected function replaces the real processor query, so the lists come out the same on
    // an Intel and an Apple silicon machine.
    TrimWindowState state{nullptr, [] { return host; }};
};

} // namespace

TEST_F(SealRowsTest, OfferedRowsSayWhatStaysForTheSignature)
{
    AppListCard languages(state, AppListCard::Kind::languages);
    AppListCard universal(state, AppListCard::Kind::universal);
    languages.refresh(state.languageApps(), host);
    universal.refresh(state.architectureApps(), host);
    ASSERT_EQ(languages.rows().size(), 2); // Atlas, Beacon; Cinder keeps every language
    ASSERT_EQ(universal.rows().size(), 3); // Atlas, Beacon, Cinder; Dune's only Universal binary is sealed

    EXPECT_EQ(labelText(languages.rows()[0], "seal"), "Für die gültige Signatur bleiben erhalten: it.lproj");
    // The card is not shown in this test, so isVisible() would be false regardless. isVisibleTo()
    // asks whether the label would appear once its row does.
    EXPECT_TRUE(qobject_cast<AppRow*>(languages.rows()[0])->sealLabel()->isVisibleTo(languages.rows()[0]));
    // Beacon's sealed helper does not concern languages: its languages row has an empty, hidden
    // label, and the helper is named in the Universal list further down.
    EXPECT_EQ(labelText(languages.rows()[1], "seal"), "");
    EXPECT_FALSE(qobject_cast<AppRow*>(languages.rows()[1])->sealLabel()->isVisibleTo(languages.rows()[1]));
    EXPECT_EQ(labelText(universal.rows()[1], "seal"), "Für die gültige Signatur unverändert: tool");
    // 400,000 bytes read as 400 KB, so the size is given in decimal units.
    EXPECT_EQ(qobject_cast<AppRow*>(universal.rows()[1])->sizeText(), "arm64 + x86_64 · ca. 400 KB");

    AppLanguage::set("en");
    // Rows are fetched from the card again after this refresh rather than kept from before, so the
    // test does not depend on whether refresh reuses the old widgets.
    languages.refresh(state.languageApps(), host);
    universal.refresh(state.architectureApps(), host);
    EXPECT_EQ(labelText(languages.rows()[0], "seal"), "Kept for a valid signature: it.lproj");
    EXPECT_EQ(labelText(universal.rows()[1], "seal"), "Left whole for a valid signature: tool");
}

TEST_F(SealRowsTest, AppsWithNothingLeftToOfferAreListedWithTheSealsReason)
{
    // Both of Cinder's folders are required by the seal, so its removable language bytes are 0 and
    // it moves from the languages list to this one.
    const auto kept = state.languagesKeptApps();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().name, "Cinder");
    AppListCard keptCard(state, AppListCard::Kind::languagesKept);
    keptCard.refresh(kept, host);
    ASSERT_EQ(keptCard.rows().size(), 1);
    EXPECT_EQ(keptCard.heading()->text(), "Sprachen bleiben erhalten");
    EXPECT_EQ(labelText(keptCard.rows()[0], "reason"),
              "Signatur würde ungültig: Das Siegel der App verlangt die Sprachordner fr.lproj, ja.lproj. Sie bleiben erhalten.");

    const auto retained = state.retainedApps();
    ASSERT_EQ(retained.size(), 1u);
    EXPECT_EQ(retained.front().name, "Dune");
    // Dune's main binary already matches the host, so the block must come from the sealed helper.
    EXPECT_EQ(retained.front().architectureBlock(host), ArchitectureBlock::sealedBinaries);
    EXPECT_TRUE(RetainedAppRow::reason(retained.front(), host).startsWith("Signatur würde ungültig:"));

    AppLanguage::set("en");
    // The records are the same as before the switch; the refresh alone changes the wording.
    keptCard.refresh(kept, host);
    EXPECT_EQ(keptCard.heading()->text(), "Languages kept");
    EXPECT_EQ(labelText(keptCard.rows()[0], "reason"),
              "Signature would break: its seal requires the language folders fr.lproj, ja.lproj. They are kept.");
    // The static reason() builds its text on each call, so unlike the card it needs no refresh to
    // follow the language.
    EXPECT_EQ(RetainedAppRow::reason(retained.front(), host),
              "Signature would break: its seal records the Universal binaries as plain files. Both architectures are "
              "retained.");
}

TEST_F(SealRowsTest, RendersTheRowsAndListsInBothLanguages)
{
    for (const char* language : {"de", "en"}) {
        AppLanguage::set(language);
        // Created anew for each language, after the switch. As parent it owns the layout and the
        // cards and deletes them at the end of the pass.
        QWidget page;
        page.resize(720, 10);
        auto* column = new QVBoxLayout(&page);
        for (auto kind : {AppListCard::Kind::languages, AppListCard::Kind::universal, AppListCard::Kind::retained,
                          AppListCard::Kind::languagesKept}) {
            auto* card = new AppListCard(state, kind, &page);
            // The records must come from the filter that belongs to the card's kind; the card is
            // handed its list and does not fetch it here.
            const auto records = kind == AppListCard::Kind::languages  ? state.languageApps()
                : kind == AppListCard::Kind::universal                 ? state.architectureApps()
                : kind == AppListCard::Kind::retained                  ? state.retainedApps()
                                                                       : state.languagesKeptApps();
            card->refresh(records, host);
            column->addWidget(card);
        }
        // The page starts only 10 pixels high, so it must grow to fit its cards before it is
        // grabbed, or the image would be cut off.
        page.adjustSize();
        const QImage image = page.grab().toImage();
        // A coarse check that the cards took up space; the saved image is there for judging the
        // details by eye.
        EXPECT_GT(image.height(), 400);
        EXPECT_TRUE(image.save(QString::fromStdString((renderingsFolder() / (std::string("seal-rows-") + language + ".png")).string())));
    }
}

TEST_F(SealRowsTest, AnAppWhoseSignatureWasAlreadyInvalidSaysSoOnItsRows)
{
    auto records = sealedRecords();
    // Atlas now has two things to report, which tests how they are combined; Ember, added below,
    // has just the invalid signature.
    records[0].signatureInvalid = true; // Atlas: also keeps a folder for the seal
    AppScan ember = sealedRecord("Ember", {"arm64", "x86_64"}, {{bundleOf("Ember") + "/Contents/Resources/fr.lproj", {"fr", 9'000, true}}});
    ember.signatureInvalid = true;
    records.push_back(ember);
    // Replaces the records set by the fixture, since the changes above were made to a separate
    // copy.
    state.setScans(records);

    for (const char* language : {"de", "en"}) {
        AppLanguage::set(language);
        const bool english = std::string(language) == "en";
        const QString invalid = english ? "Signature already invalid" : "Signatur bereits ungültig";
        const QString kept = english ? "Kept for a valid signature: it.lproj" : "Für die gültige Signatur bleiben erhalten: it.lproj";
        QWidget page;
        page.resize(720, 10);
        auto* column = new QVBoxLayout(&page);
        auto* languages = new AppListCard(state, AppListCard::Kind::languages, &page);
        auto* universal = new AppListCard(state, AppListCard::Kind::universal, &page);
        languages->refresh(state.languageApps(), host);
        universal->refresh(state.architectureApps(), host);
        column->addWidget(languages);
        column->addWidget(universal);
        ASSERT_EQ(languages->rows().size(), 3); // Atlas, Beacon, Ember
        // Both messages share one label, the invalid signature first and the kept folder on the
        // next line.
        EXPECT_EQ(labelText(languages->rows()[0], "seal"), invalid + "\n" + kept);
        // Beacon's signature was not marked, so the message must not spread to its neighbours.
        EXPECT_EQ(labelText(languages->rows()[1], "seal"), "");
        EXPECT_EQ(labelText(languages->rows()[2], "seal"), invalid);
        EXPECT_TRUE(qobject_cast<AppRow*>(languages->rows()[2])->sealLabel()->isVisibleTo(languages->rows()[2]));
        ASSERT_EQ(universal->rows().size(), 4); // Atlas, Beacon, Cinder, Ember
        // Ember has index 3 here because Cinder is offered in this list, but index 2 among the
        // languages, where Cinder is absent. Dune is in neither.
        EXPECT_EQ(labelText(universal->rows()[3], "seal"), invalid);

        page.adjustSize();
        const QImage image = page.grab().toImage();
        EXPECT_TRUE(image.save(
            QString::fromStdString((renderingsFolder() / (std::string("signature-invalid-rows-") + language + ".png")).string())));
    }
}

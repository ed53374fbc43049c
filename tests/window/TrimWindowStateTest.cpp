/*
 * Exercises the window's state object in memory: scans go in, and the tests read back the derived
 * lists, the selection, the size estimate and the texts built from them. A scan is made from a
 * short shape, handed over with setScans, and then reached through scans(), whose ids tie
 * selections and ignored apps to it. Most states get a fixed host architecture, because what is
 * offered or retained depends on the machine. Ignored paths go through QSettings, which the main
 * fixture empties around each test. The last tests check number and plural wording in German and
 * English, partly through the scan card and the confirmation text.
 */
#include "WidgetTestSupport.h"

#include "language/AppLanguage.h"
#include "window/CleanupAction.h"
#include "window/ScanCard.h"
#include "window/TrimWindowState.h"

#include <QLabel>
#include <QLocale>
#include <QSettings>

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace {

// What the tests vary about a scan; makeScan fills in the rest. The tests set it by position, so
// reordering the fields would silently shift sizes and flags in calls such as {path, name, 10},
// where 10 is the language bytes.
struct ScanShape {
    std::string path;
    std::string name;
    std::int64_t languageBytes = 0;
    std::int64_t thinningBytes = 0;
    // Independent of `universal`: a shape left at its defaults has both architectures in its main
    // binary and still reports no universal binary, so it is offered for languages alone.
    ArchitectureSet mainArchitectures = {"arm64", "x86_64"};
    bool universal = false;
    bool withIssue = false;
};

// Turns a shape into a full scan with the languages de, en and fr. The id is not set here, so
// tests read it from a scan instead of spelling it out.
AppScan makeScan(const ScanShape& shape)
{
    const ArchitectureSet architectures = shape.mainArchitectures;
    // One binary with the same architectures as the app keeps the scan consistent. A test that
    // needs a disagreeing helper adds a second entry to this map afterwards.
    std::map<std::string, ArchitectureSet> binaries = {{shape.path + "/Contents/MacOS/main", architectures}};
    std::vector<ScanIssue> issues;
    // A single issue is enough to take the app out of the offers, however many bytes it could
    // save.
    if (shape.withIssue)
        issues.emplace_back(shape.path, "Info.plist fehlt oder ist unlesbar.");
    return AppScan{.url = shape.path,
                   .name = shape.name,
                   .architectures = architectures,
                   .mainArchitectures = shape.mainArchitectures,
                   .binaryArchitectures = binaries,
                   .hasUniversalBinary = shape.universal,
                   .languages = {"de", "en", "fr"},
                   .thinningBytes = shape.thinningBytes,
                   .languageBytes = shape.languageBytes,
                   .issues = issues};
}

// Keeps the order of the list, so comparing with an expected vector checks the sorting as well as
// the members.
std::vector<std::string> names(const std::vector<AppScan>& scans)
{
    std::vector<std::string> result;
    for (const AppScan& scan : scans)
        result.push_back(scan.name);
    return result;
}

// Ids distinguish apps that share a name, where names() could not tell one from the other.
std::vector<std::string> ids(const std::vector<AppScan>& scans)
{
    std::vector<std::string> result;
    for (const AppScan& scan : scans)
        result.push_back(scan.id);
    return result;
}

// Reads the setting through a fresh QSettings rather than through the state, so it shows what a
// later launch would find. A missing key gives an empty list.
QStringList storedIgnoredPaths()
{
    return QSettings().value("ignoredAppPaths").toStringList();
}

// Gives each test an empty settings store and ready-made scans. The tests build their own states,
// since the host architecture differs between them.
class TrimWindowStateTest : public ::testing::Test {
protected:
    // Clearing before the test matters as much as clearing after it: ignored paths left by an
    // earlier, aborted run would otherwise hide apps from the lists.
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }

    // Stands in for the query of the real machine. The name is captured by value, so the returned
    // function stays valid after the argument is gone.
    static TrimWindowState::HostArchitectureSource host(const std::string& name)
    {
        return [name] { return name; };
    }

    // Universal and with languages; Intel-only; languages only; an app with an issue; a Universal
    // app whose helper lacks the host architecture.
    std::vector<AppScan> typicalScans()
    {
        // Tests pick these by index: 0 is Maps, 1 Legacy, 2 notes and 3 Broken. Changing the order
        // or the sizes breaks their expected estimates. The lower-case "notes" also lets the lists
        // show that sorting ignores case.
        return {
            makeScan({"/Applications/Maps.app", "Maps", 4'000'000, 9'000'000, {"arm64", "x86_64"}, true}),
            makeScan({"/Applications/Legacy.app", "Legacy", 0, 0, {"x86_64"}, false}),
            makeScan({"/Applications/Notes.app", "notes", 1'500'000, 0, {"arm64"}, false}),
            makeScan({"/Applications/Broken.app", "Broken", 7'000'000, 3'000'000, {"arm64", "x86_64"}, true, true}),
        };
    }
};

// Uses the default constructor with empty settings, which is the first launch: German texts,
// backup switched on, nothing scanned, selected or ignored.
TEST_F(TrimWindowStateTest, FreshStateHasTheInitialValues)
{
    TrimWindowState state;
    EXPECT_EQ(state.appLanguage(), "de");
    EXPECT_FALSE(state.english());
    EXPECT_TRUE(state.scans().empty());
    EXPECT_TRUE(state.ignoredPaths().empty());
    EXPECT_TRUE(state.selectedLanguages().empty());
    EXPECT_TRUE(state.selectedArchitectures().empty());
    EXPECT_TRUE(state.backup());
    EXPECT_EQ(state.status(), "Bereit zum Scannen");
    EXPECT_FALSE(state.hasScanned());
    EXPECT_FALSE(state.isScanning());
    EXPECT_EQ(state.scanProgress(), 0.0);
    EXPECT_FALSE(state.cleanupReport().has_value());
    EXPECT_FALSE(state.confirm());
    EXPECT_FALSE(state.showInfo());
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.cleaning());
    EXPECT_EQ(state.selectedEstimate(), 0);
    // Without a language argument the size is written in the app's language, here German, hence
    // "Byte" and not "bytes".
    EXPECT_EQ(state.bytes(state.selectedEstimate()), "0 Byte");
}

// Maps has both language and thinning bytes and appears in two lists; notes has language bytes
// alone. Legacy has neither and is native on this host. Broken has both amounts, but its issue
// keeps it out of the offers and puts it in the issue list.
TEST_F(TrimWindowStateTest, DerivedListsOfferEachAppWhereItBelongs)
{
    TrimWindowState state(nullptr, host("x86_64"));
    state.setScans(typicalScans());

    EXPECT_EQ(names(state.languageApps()), (std::vector<std::string>{"Maps", "notes"}));
    EXPECT_EQ(names(state.architectureApps()), (std::vector<std::string>{"Maps"}));
    EXPECT_TRUE(state.retainedApps().empty()) << "an Intel-only app is simply native on an Intel host";
    EXPECT_TRUE(state.ignoredApps().empty());
    EXPECT_EQ(names(state.appsWithIssues()), (std::vector<std::string>{"Broken"}));
    EXPECT_EQ(state.issueCount(), 1);
}

TEST_F(TrimWindowStateTest, IntelOnlyAppIsRetainedOnlyOnAppleSilicon)
{
    // Both apps lack arm64 and differ in the issue alone, so the missing second entry in the
    // retained list can be blamed on nothing else.
    std::vector<AppScan> scans = {makeScan({"/Applications/Legacy.app", "Legacy", 0, 0, {"x86_64"}, false}),
                                  makeScan({"/Applications/Bad.app", "Bad", 0, 0, {"x86_64"}, false, true})};
    TrimWindowState armHost(nullptr, host("arm64"));
    armHost.setScans(scans);
    EXPECT_EQ(names(armHost.retainedApps()), (std::vector<std::string>{"Legacy"}))
        << "an app with issues is never listed as retained";

    // The same scans on an Intel host: x86_64 is now the native architecture, so there is nothing
    // to explain to the user and the list is empty.
    TrimWindowState intelHost(nullptr, host("x86_64"));
    intelHost.setScans(scans);
    EXPECT_TRUE(intelHost.retainedApps().empty());
}

// The main binary has arm64, thinning bytes and the universal flag, which would normally make an
// offer. The helper has no arm64 part to keep, so the whole app is retained instead.
TEST_F(TrimWindowStateTest, UniversalAppRefusedForTheHostIsRetainedNotOffered)
{
    AppScan refused = makeScan({"/Applications/Mixed.app", "Mixed", 0, 5'000, {"arm64", "x86_64"}, true});
    // Added after makeScan, since a shape describes one binary. The app-wide and main
    // architectures still name arm64; the refusal has to come from looking at each binary.
    refused.binaryArchitectures["/Applications/Mixed.app/Contents/Helpers/tool"] = {"x86_64"};
    TrimWindowState state(nullptr, host("arm64"));
    state.setScans({refused});

    EXPECT_TRUE(state.architectureApps().empty());
    EXPECT_EQ(names(state.retainedApps()), (std::vector<std::string>{"Mixed"}));
}

TEST_F(TrimWindowStateTest, AppWithIssuesIsCountedWhetherIgnoredOrNotButNeverOffered)
{
    TrimWindowState state(nullptr, host("arm64"));
    state.setScans(typicalScans());
    // A copy, so the scan can still be compared after ignore() has changed the state.
    const AppScan broken = state.scans()[3];
    state.ignore(broken);

    EXPECT_EQ(state.issueCount(), 1);
    EXPECT_EQ(names(state.ignoredApps()), (std::vector<std::string>{"Broken"}));
    // Compares ids and not names, and covers the three lists that an app can be offered or
    // explained in. Being ignored moves Broken to the ignored list without lowering the issue
    // count.
    for (const auto& list : {state.languageApps(), state.architectureApps(), state.retainedApps()}) {
        const std::vector<std::string> listed = ids(list);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), broken.id), 0);
    }
}

TEST_F(TrimWindowStateTest, NamesSortCaseInsensitivelyAndEqualNamesKeepScanOrder)
{
    // Collation depends on ICU's default locale, so it is pinned here; otherwise the expected
    // order could change with the machine's language.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // Each app has 10 language bytes, just to be offered. Plain byte order would put "alpha" after
    // "Notes" and "Éclair" after "zeta", so the expected list needs real collation.
    std::vector<AppScan> scans = {
        makeScan({"/Applications/Beta.app", "Beta", 10}),
        makeScan({"/Applications/Notes 1.app", "Notes", 10}),
        makeScan({"/Applications/alpha.app", "alpha", 10}),
        makeScan({"/Applications/Éclair.app", "Éclair", 10}),
        makeScan({"/Applications/Notes 2.app", "Notes", 10}),
        makeScan({"/Applications/zeta.app", "zeta", 10}),
    };
    // The two apps called Notes stand at 1 and 4 in the scan. They must come out at 3 and 4 in
    // that same order, which names alone could not show.
    const std::string firstNotes = scans[1].id;
    const std::string secondNotes = scans[4].id;
    TrimWindowState state(nullptr, host("arm64"));
    state.setScans(scans);

    const std::vector<AppScan> offered = state.languageApps();
    EXPECT_EQ(names(offered), (std::vector<std::string>{"alpha", "Beta", "Éclair", "Notes", "Notes", "zeta"}));
    EXPECT_EQ(offered[3].id, firstNotes);
    EXPECT_EQ(offered[4].id, secondNotes);
}

// An app can be selected once for languages and once for architecture, and ignoring it must drop
// both selections. Otherwise the estimate would still count bytes of an app that is no longer
// offered.
TEST_F(TrimWindowStateTest, IgnoringASelectedAppMovesItOutOfTheOffersAndTheEstimate)
{
    TrimWindowState state(nullptr, host("x86_64"));
    state.setScans(typicalScans());
    const AppScan maps = state.scans()[0];
    const AppScan notes = state.scans()[2];
    state.updateSelection(maps, RowKind::languages, true);
    state.updateSelection(maps, RowKind::architecture, true);
    state.updateSelection(notes, RowKind::languages, true);
    // 14,500,000 bytes in total. The count is 3 for two apps, because Maps counts once for each
    // kind of row.
    ASSERT_EQ(state.selectedEstimate(), 4'000'000 + 9'000'000 + 1'500'000);
    ASSERT_EQ(state.selectionCountText(), "3 ausgewählt");

    state.ignore(maps);

    EXPECT_EQ(names(state.languageApps()), (std::vector<std::string>{"notes"}));
    EXPECT_TRUE(state.architectureApps().empty());
    EXPECT_EQ(names(state.ignoredApps()), (std::vector<std::string>{"Maps"}));
    EXPECT_FALSE(state.isSelected(maps, RowKind::languages));
    EXPECT_FALSE(state.isSelected(maps, RowKind::architecture));
    // Maps takes its 13,000,000 bytes and two selections with it, leaving notes alone.
    EXPECT_EQ(state.selectedEstimate(), 1'500'000);
    EXPECT_EQ(state.selectionCount(), 1);
}

// Including an app again restores its offers but not its earlier selection, so nothing is cleaned
// up that the user did not choose anew. Its path must leave the stored setting too.
TEST_F(TrimWindowStateTest, IncludedAgainTheAppReturnsUnselected)
{
    TrimWindowState state(nullptr, host("x86_64"));
    state.setScans(typicalScans());
    const AppScan maps = state.scans()[0];
    state.updateSelection(maps, RowKind::languages, true);
    state.ignore(maps);
    state.unignore(maps);

    EXPECT_EQ(names(state.languageApps()), (std::vector<std::string>{"Maps", "notes"}));
    EXPECT_EQ(names(state.architectureApps()), (std::vector<std::string>{"Maps"}));
    EXPECT_FALSE(state.isSelected(maps, RowKind::languages));
    EXPECT_TRUE(state.ignoredApps().empty());
    EXPECT_TRUE(storedIgnoredPaths().isEmpty());
}

TEST_F(TrimWindowStateTest, IgnoredPathsAreStoredSortedAndSurviveANewWindowAndScan)
{
    {
        // The inner block ends this state's life before the next one is made, as closing the
        // program would. What carries over is in the settings.
        TrimWindowState state(nullptr, host("x86_64"));
        // A's path contains "/./" and B is ignored first, so the stored list shows both the
        // standardizing and the sorting.
        state.setScans({makeScan({"/Applications/B.app", "B", 10}), makeScan({"/Applications/./A.app", "A", 10}),
                        makeScan({"/Applications/C.app", "C", 10})});
        state.ignore(state.scans()[0]);
        state.ignore(state.scans()[1]);
        EXPECT_EQ(storedIgnoredPaths(), (QStringList{"/Applications/A.app", "/Applications/B.app"}))
            << "standardized paths, sorted whatever the order of ignoring";
    }
    // A later launch: the stale entry of a bundle that no longer exists stays.
    QSettings().setValue("ignoredAppPaths", QStringList{"/Applications/B.app", "/Applications/A.app", "/gone/Old.app"});
    // Built after the setting is written, so it starts from the unsorted list, stale entry
    // included.
    TrimWindowState relaunched(nullptr, host("x86_64"));
    relaunched.setScans({makeScan({"/Applications/A.app", "A", 10}), makeScan({"/Applications/B.app", "B", 10}),
                         makeScan({"/Applications/C.app", "C", 10})});

    // A and B match scanned apps by path. Old.app has no scan and so no row, although its entry is
    // kept.
    EXPECT_EQ(names(relaunched.ignoredApps()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(names(relaunched.languageApps()), (std::vector<std::string>{"C"}));
    // Index 1 is B in this second scan. Removing it rewrites the list in sorted order and leaves
    // the entry of the vanished app alone, so that app would still be ignored if it came back.
    relaunched.unignore(relaunched.scans()[1]);
    EXPECT_EQ(storedIgnoredPaths(), (QStringList{"/Applications/A.app", "/gone/Old.app"}));
}

// Selecting all replaces the selection with the current offers instead of adding to it: the stale
// choice of Legacy disappears, and the ignored notes is not picked up.
TEST_F(TrimWindowStateTest, SelectAllSelectsExactlyTheOffersAndIsIdempotent)
{
    TrimWindowState state(nullptr, host("x86_64"));
    state.setScans(typicalScans());
    const AppScan legacy = state.scans()[1];
    state.updateSelection(legacy, RowKind::languages, true); // stale: not offered
    state.ignore(state.scans()[2]);

    state.selectAll();
    const auto languages = state.selectedLanguages();
    const auto architectures = state.selectedArchitectures();
    EXPECT_EQ(languages, (std::set<std::string>{state.scans()[0].id}));
    EXPECT_EQ(architectures, (std::set<std::string>{state.scans()[0].id}));
    EXPECT_EQ(state.selectedEstimate(), 4'000'000 + 9'000'000) << "both byte counts of an app offered twice";

    // Connected after the first selectAll(), so it counts the second call alone. Selecting what is
    // already selected must not announce a change.
    SignalCounter changes(&state, &TrimWindowState::changed);
    state.selectAll();
    EXPECT_EQ(state.selectedLanguages(), languages);
    EXPECT_EQ(state.selectedArchitectures(), architectures);
    EXPECT_EQ(changes.count(), 0);

    state.clearSelection();
    EXPECT_EQ(state.selectionCount(), 0);
    EXPECT_EQ(state.selectedEstimate(), 0);
}

// While work is running the selection must stay as it was. Without the guard selectAll() would add
// Maps, and clearSelection() would drop notes, which was chosen before the state became busy.
TEST_F(TrimWindowStateTest, SelectionOperationsDoNothingWhileBusy)
{
    TrimWindowState state(nullptr, host("x86_64"));
    state.setScans(typicalScans());
    state.updateSelection(state.scans()[2], RowKind::languages, true);
    state.setBusy(true);

    state.selectAll();
    EXPECT_EQ(state.selectedLanguages(), (std::set<std::string>{state.scans()[2].id}));
    state.clearSelection();
    EXPECT_EQ(state.selectionCount(), 1);
}

TEST_F(TrimWindowStateTest, FieldsAnnounceOnlyRealChanges)
{
    TrimWindowState state;
    SignalCounter status(&state, &TrimWindowState::statusChanged);
    SignalCounter any(&state, &TrimWindowState::changed);
    // The same text as the initial status, so no signal is expected.
    state.setStatus("Bereit zum Scannen");
    EXPECT_EQ(status.count(), 0);
    state.setStatus("3 Programme geprüft");
    EXPECT_EQ(status.count(), 1);
    // One real change emits the specific signal and the general one once each.
    EXPECT_EQ(any.count(), 1);

    // Progress is limited to 0 through 1: from 0.0, the value 1.7 becomes 1.0 and -2 becomes 0.0.
    // Both are real changes, hence two signals.
    SignalCounter progress(&state, &TrimWindowState::scanProgressChanged);
    state.setScanProgress(1.7);
    EXPECT_EQ(state.scanProgress(), 1.0);
    state.setScanProgress(-2);
    EXPECT_EQ(state.scanProgress(), 0.0);
    EXPECT_EQ(progress.count(), 2);
}

// The page is one field; `showInfo` stays its old view of it, announced only when it flips.
TEST_F(TrimWindowStateTest, PageAndTheInformationFlagFollowEachOther)
{
    TrimWindowState state;
    SignalCounter page(&state, &TrimWindowState::pageChanged);
    SignalCounter info(&state, &TrimWindowState::showInfoChanged);
    EXPECT_EQ(state.page(), WindowPage::applications);
    state.setPage(WindowPage::backups);
    EXPECT_FALSE(state.showInfo());
    // Moving between two pages other than the information page leaves the flag false, so it stays
    // silent.
    EXPECT_EQ(info.count(), 0);
    state.setShowInfo(true);
    EXPECT_EQ(state.page(), WindowPage::info);
    EXPECT_EQ(info.count(), 1);
    state.setPage(WindowPage::backups);
    EXPECT_EQ(info.count(), 2);
    // Leaving the information page from elsewhere means the applications.
    state.setShowInfo(false);
    // The flag was already false here, yet setting it to false still moves from the backups to the
    // applications. An early return on an unchanged flag would break this.
    EXPECT_EQ(state.page(), WindowPage::applications);
    EXPECT_EQ(info.count(), 2);
    state.setPage(WindowPage::applications);
    // The four changes are backups, info, backups, applications. The last setPage() names the
    // current page and adds none.
    EXPECT_EQ(page.count(), 4);
}

// The text is made when asked for: the same three selections, two for Maps and one for notes, read
// differently once the language changes, without touching the state.
TEST_F(TrimWindowStateTest, SelectionCountTextFollowsTheLanguage)
{
    TrimWindowState state(nullptr, host("x86_64"));
    state.setScans(typicalScans());
    state.selectAll();
    EXPECT_EQ(state.selectionCountText(), "3 ausgewählt");
    AppLanguage::set("en");
    EXPECT_EQ(state.selectionCountText(), "3 selected");
}

// One size with the text expected for it. Most rows pair a process locale with the other interface
// language, so a formatter that used the default locale would give the wrong decimal sign.
struct BytesCase {
    const char* locale; // the process's locale, which must not change the text
    bool english;
    std::int64_t value;
    const char* expected;
};

class BytesTextTest : public ::testing::TestWithParam<BytesCase> {
protected:
    // The default locale belongs to the whole process; resetting it keeps one case from affecting
    // the tests that follow.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(BytesTextTest, ShowsADecimalUnitInTheInterfaceLanguagesNumberForm)
{
    QLocale::setDefault(QLocale(GetParam().locale));
    EXPECT_EQ(TrimWindowState::bytes(GetParam().value, GetParam().english), QString::fromUtf8(GetParam().expected));
}

// Units step by 1000. Bytes and KB have no decimals, so 345,600 gives 346 KB; larger units have up
// to two, without trailing zeros. 999,999 would round to 1000 KB and moves up to 1 MB instead. A
// negative size keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    BothLanguages, BytesTextTest,
    ::testing::Values(BytesCase{"en_US", false, 0, "0 Byte"}, BytesCase{"de_DE", true, 0, "0 bytes"},
                      BytesCase{"de_DE", true, 1, "1 byte"}, BytesCase{"en_US", false, 1, "1 Byte"},
                      BytesCase{"de_DE", true, 999, "999 bytes"}, BytesCase{"en_US", false, 999, "999 Byte"},
                      BytesCase{"de_DE", true, 1'000, "1 KB"}, BytesCase{"en_US", false, 345'600, "346 KB"},
                      BytesCase{"de_DE", true, 999'999, "1 MB"}, BytesCase{"de_DE", true, 1'500'000, "1.5 MB"},
                      BytesCase{"en_US", false, 1'500'000, "1,5 MB"}, BytesCase{"en_US", false, 10'570'000, "10,57 MB"},
                      BytesCase{"C", false, 89'800'000, "89,8 MB"}, BytesCase{"fr_FR", true, 59'560'000'000, "59.56 GB"},
                      BytesCase{"de_DE", true, 2'000'000, "2 MB"}, BytesCase{"de_DE", true, 1'234'567'890, "1.23 GB"},
                      BytesCase{"en_US", false, 1'234'567'890, "1,23 GB"},
                      BytesCase{"en_US", false, 3'100'000'000'000, "3,1 TB"},
                      BytesCase{"de_DE", true, -1'500'000, "-1.5 MB"}));

// Counts read with the singular for one and the plural otherwise, in both languages, wherever the
// window writes a number of things.
TEST_F(TrimWindowStateTest, CountsTakeTheSingularForOne)
{
    // One number is used for all the counts in a row, so each text is checked with the same
    // singular or plural.
    struct Case {
        int n;
        bool english;
        const char* scanned;
        const char* apps;
        const char* languages;
        const char* issues;
        const char* summary;
    };
    // Zero takes the plural in both languages. 21 ends in 1 and must still be plural, which
    // catches a rule that looks at the last digit.
    const std::vector<Case> cases = {
        {0, false, "0 Programme geprüft", "0 Programme", "0 Sprachen",
         "0 Apps konnten nicht vollständig geprüft werden und werden nicht zur Bereinigung angeboten.",
         "Ausgewählt: 0 Sprachbereinigungen und 0 Architektur-Bereinigungen. Beides"},
        {1, false, "1 Programm geprüft", "1 Programm", "1 Sprache",
         "1 App konnte nicht vollständig geprüft werden und wird nicht zur Bereinigung angeboten.",
         "Ausgewählt: 1 Sprachbereinigung und 1 Architektur-Bereinigung. Beides"},
        {2, false, "2 Programme geprüft", "2 Programme", "2 Sprachen",
         "2 Apps konnten nicht vollständig geprüft werden und werden nicht zur Bereinigung angeboten.",
         "Ausgewählt: 2 Sprachbereinigungen und 2 Architektur-Bereinigungen. Beides"},
        {0, true, "0 apps scanned", "0 apps", "0 languages", "0 apps could not be fully scanned and are excluded from cleanup.",
         "Selected: 0 language cleanups and 0 architecture changes. Both"},
        {1, true, "1 app scanned", "1 app", "1 language", "1 app could not be fully scanned and is excluded from cleanup.",
         "Selected: 1 language cleanup and 1 architecture change. Both"},
        {21, true, "21 apps scanned", "21 apps", "21 languages",
         "21 apps could not be fully scanned and are excluded from cleanup.",
         "Selected: 21 language cleanups and 21 architecture changes. Both"},
    };
    // One card serves all rows, so refresh() must replace each text, including the change from
    // German to English.
    ScanCard card;
    for (const auto& c : cases) {
        // Must come before refresh(), which is given no language, while the two static functions
        // below receive it as an argument.
        AppLanguage::set(c.english ? "en" : "de");
        // Converted explicitly because the braces of Counts reject an implicit narrowing from int.
        const auto n = std::size_t(c.n);
        card.refresh(true, false, false, 1.0, ScanCard::Counts{n, n, n, c.n}, {});
        EXPECT_EQ(TrimWindowState::scannedCount(n, c.english), QString::fromUtf8(c.scanned));
        EXPECT_EQ(card.appsCount()->text(), QString::fromUtf8(c.apps));
        EXPECT_EQ(card.languagesCount()->text(), QString::fromUtf8(c.languages));
        EXPECT_EQ(card.issuesLabel()->text(), QString::fromUtf8(c.issues));
        // Compares the beginning alone, since the summary goes on after the part that contains the
        // numbers.
        EXPECT_TRUE(CleanupAction::Confirmation::summary(c.n, c.n, c.english).startsWith(QString::fromUtf8(c.summary)))
            << CleanupAction::Confirmation::summary(c.n, c.n, c.english).toStdString();
    }
}

} // namespace

// The scan card's line about bundles that could not be fully scanned opens the list of those
// bundles, each with the first problem the scan found, in the scanner's own words.
#include "MainWindowFixture.h"

#include "window/ElidedLabel.h"
#include "window/ExcludedAppsList.h"

#include <QLabel>
#include <QPushButton>

namespace mainwindow {
namespace {

// The window tests put made-up scan records into the window's state, or run a real scan, and then
// read the scan card's label, its disclosure button and the list below it. Each opens the window
// first, and showRecords lets it settle, so checks can follow directly. Whether the list shows
// depends on two things that the tests vary separately: the user's click and the presence of
// issues. The last test needs no window and checks how a single label draws control characters.
AppScan record(const std::string& path, const std::string& name, std::vector<ScanIssue> issues)
{
    return AppScan{.url = path,
                   .name = name,
                   .architectures = {"arm64", "x86_64"},
                   .mainArchitectures = {"arm64", "x86_64"},
                   .hasUniversalBinary = true,
                   .languages = {"de", "en", "fr"},
                   .thinningBytes = 1000,
                   .languageBytes = 2000,
                   .issues = std::move(issues)};
}

class ExcludedAppsTest : public MainWindowFixture {
protected:
    // Fetched from the view at each call, so it can be used only once the test has opened the
    // window.
    ScanCard* card() { return view->applicationsView()->scanCard(); }

    void showRecords(std::vector<AppScan> records)
    {
        // Replaces the whole set of scans, so a second call in a test acts like a new scan and not
        // like an addition.
        state().setScans(std::move(records));
        state().setHasScanned(true);
        settle();
    }
};

TEST_F(ExcludedAppsTest, TheLineOpensTheListWithTheFirstIssueOfEachApp)
{
    open();
    // Alpha has no issue and must be left out, which makes two rows of three records. Broken's
    // first issue carries a German and an English text, while Outside's has a single text for both
    // languages.
    showRecords({record("/Applications/Alpha.app", "Alpha", {}),
                 record("/Applications/Broken.app", "Broken",
                        {{"/Applications/Broken.app/Contents/MacOS/Broken", "Hauptprogramm fehlt.",
                          "The main program is missing."},
                         {"/Applications/Broken.app/Contents/Info.plist", "Info.plist fehlt oder ist unlesbar."}}),
                 record("/Applications/Outside.app", "Outside",
                        {{"/Applications/Outside.app/Contents/Resources/lib",
                          "/Applications/Outside.app/Contents/Resources/lib: Permission denied"}})});
    ASSERT_TRUE(card()->issuesLabel()->isVisible());
    ASSERT_TRUE(card()->issuesDisclosure()->isVisible());
    EXPECT_EQ(card()->issuesDisclosure()->text(), "Details anzeigen");
    EXPECT_FALSE(card()->excludedList()->isVisible()) << "the list opens only when asked";

    card()->issuesDisclosure()->click();
    settle();
    ASSERT_TRUE(card()->excludedList()->isVisible());
    EXPECT_EQ(card()->issuesDisclosure()->text(), "Details ausblenden");
    // The reference is held across the language switches below, so the later checks need the list
    // to retext the rows it has.
    const auto& rows = card()->excludedList()->rows();
    ASSERT_EQ(rows.size(), 2) << "only the apps with issues, in scan order";
    EXPECT_EQ(rows[0].name->text(), "Broken");
    EXPECT_EQ(rows[0].path->text(), "/Applications/Broken.app");
    EXPECT_EQ(rows[0].issue->text(), "Hauptprogramm fehlt.") << "the first issue, not the second";
    EXPECT_EQ(rows[1].name->text(), "Outside");
    EXPECT_EQ(rows[1].issue->text(), "/Applications/Outside.app/Contents/Resources/lib: Permission denied");

    // The scanner's own words change with the window's; a system error's description has one form.
    AppLanguage::set("en");
    // The language change reaches the open list without a new scan or another click.
    settle();
    EXPECT_EQ(card()->issuesDisclosure()->text(), "Hide details");
    EXPECT_EQ(rows[0].issue->text(), "The main program is missing.");
    EXPECT_EQ(rows[1].issue->text(), "/Applications/Outside.app/Contents/Resources/lib: Permission denied");
    // Going back to German shows that the switch keeps both texts and does not overwrite one with
    // the other.
    AppLanguage::set("de");
    settle();
    EXPECT_EQ(rows[0].issue->text(), "Hauptprogramm fehlt.");
    // English again, so the button's closing text below is the English one.
    AppLanguage::set("en");
    settle();

    card()->issuesDisclosure()->click();
    settle();
    EXPECT_FALSE(card()->excludedList()->isVisible());
    EXPECT_EQ(card()->issuesDisclosure()->text(), "Show details");
}

TEST_F(ExcludedAppsTest, WithoutIssuesThereIsNothingToOpen)
{
    open();
    showRecords({record("/Applications/Alpha.app", "Alpha", {})});
    EXPECT_FALSE(card()->issuesLabel()->isVisible());
    EXPECT_FALSE(card()->issuesDisclosure()->isVisible());
    EXPECT_FALSE(card()->excludedList()->isVisible());
}

TEST_F(ExcludedAppsTest, AnOpenListFollowsANewScan)
{
    open();
    showRecords({record("/Applications/A.app", "A", {{"/Applications/A.app", "Hauptprogramm fehlt."}})});
    card()->issuesDisclosure()->click();
    settle();
    ASSERT_EQ(card()->excludedList()->rows().size(), 1);
    // Same app, now without issues: the list has to disappear although nobody clicked the button.
    showRecords({record("/Applications/A.app", "A", {}), record("/Applications/B.app", "B", {})});
    EXPECT_FALSE(card()->excludedList()->isVisible()) << "nothing excluded any more";
    // No click comes before this either. The list returns by itself because the earlier choice to
    // open it outlasts a scan without issues.
    showRecords({record("/Applications/C.app", "C", {{"/Applications/C.app", "Info.plist fehlt oder ist unlesbar."}})});
    ASSERT_TRUE(card()->excludedList()->isVisible()) << "the user's choice to see the list stays";
    ASSERT_EQ(card()->excludedList()->rows().size(), 1);
    EXPECT_EQ(card()->excludedList()->rows()[0].name->text(), "C");
}

TEST_F(ExcludedAppsTest, ARealScanListsEveryAppItCouldNotFullyCheck)
{
    open();
    scan();
    const auto excluded = state().appsWithIssues();
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(excluded.empty()) << "the sample folder holds broken apps";
    card()->issuesDisclosure()->click();
    settle();
    const auto& rows = card()->excludedList()->rows();
    // Asserted, not just expected, because the loop indexes both lists with the same number. The
    // casts bridge Qt's signed sizes and the standard library's unsigned ones.
    ASSERT_EQ(rows.size(), qsizetype(excluded.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name->text(), QString::fromStdString(excluded[std::size_t(i)].name));
        // The row shows the front issue even when an app has several, and the order of the rows is
        // that of the state's own list.
        EXPECT_EQ(rows[i].issue->text(), QString::fromStdString(excluded[std::size_t(i)].issues.front().message));
        EXPECT_FALSE(rows[i].issue->text().isEmpty());
    }
}

// A line feed in a path is shown as a visible symbol on the path's one line.
TEST(ElidedLabelTest, ShowsControlCharactersAsSymbolsOnOneLine)
{
    ElidedLabel label;
    label.setFont(QFont(label.font()));
    // Wide enough for the whole path, so the shown text differs from the set one by the symbol
    // alone and not by an ellipsis.
    label.resize(2000, 20);
    label.setText(QStringLiteral("/Applications/Two\nLines.app"));
    EXPECT_EQ(label.text(), QStringLiteral("/Applications/Two\nLines.app")) << "the text itself is kept";
    EXPECT_EQ(label.shownText(), QString::fromUtf8("/Applications/Two\u240aLines.app"));
    EXPECT_FALSE(label.shownText().contains(QLatin1Char('\n')));
    // A line feed drawn as such would ask for a second line; the height hint has to stay at one
    // line of the font.
    EXPECT_EQ(label.sizeHint().height(), label.fontMetrics().height()) << "one line high";
    // Control characters map to the Unicode symbol at 0x2400 plus their code: tab 0x09 gives
    // U+2409 and carriage return 0x0D gives U+240D. Delete, 0x7F, lies outside that run and has
    // its own symbol, U+2421.
    EXPECT_EQ(ElidedLabel::visibleForm(QStringLiteral("a\tb\rc\x7f")), QString::fromUtf8("a\u2409b\u240dc\u2421"));
    // Umlauts, the middle dot and shell characters are printable and must come through unchanged.
    EXPECT_EQ(ElidedLabel::visibleForm(QString::fromUtf8("Grüße · $(x)")), QString::fromUtf8("Grüße · $(x)"));
}

} // namespace
} // namespace mainwindow

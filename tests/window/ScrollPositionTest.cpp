// Where the scrolling area stands: the scan notice's button brings the selection into sight, a
// rescan leaves the view where the user had scrolled, and the content ends with its last card.
#include "MainWindowFixture.h"
#include "WindowShots.h"

#include "window/CleanupAction.h"
#include "window/SymbolLabel.h"

#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/InfoView.h"
#include "window/NavigationEntry.h"
#include "window/ReportCard.h"
#include "window/SelectionCard.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace mainwindow {
namespace {

// The lowest point of the visible cards inside the scrolling content.
int lastCardBottom(ContentView& view)
{
    QWidget* content = view.scrollArea()->widget();
    int bottom = 0;
    for (QWidget* card : view.applicationsView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (card->isVisible())
            bottom = std::max(bottom, card->mapTo(content, QPoint(0, card->height())).y());
    return bottom;
}

class ScrollPositionTest : public MainWindowFixture {
protected:
    QScrollBar* bar() { return view->scrollArea()->verticalScrollBar(); }
};

TEST_F(ScrollPositionTest, ViewSelectionBringsTheSelectionCardToTheTop)
{
    ContentView& window = open("arm64", {1040, 700});
    window.infoEntry()->click(); // even from the information view
    settle();
    clickScan();
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180s));
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(notice->buttons().size(), 1);
    EXPECT_EQ(notice->buttons().front()->text(), "Auswahl ansehen");
    notice->buttons().front()->click();
    settle();
    EXPECT_FALSE(state().showInfo());
    ASSERT_GT(bar()->maximum(), 0) << "the lists need scrolling";
    const int cardTop = window.applicationsView()->selectionCard()->mapTo(window.scrollArea()->widget(), QPoint(0, 0)).y();
    EXPECT_EQ(bar()->value(), std::min(cardTop, bar()->maximum()));
    EXPECT_GT(bar()->value(), 0);
}

TEST_F(ScrollPositionTest, ARescanKeepsTheScrollPosition)
{
    ContentView& window = open("arm64", {1040, 700});
    scan();
    ASSERT_GT(bar()->maximum(), 100) << "the lists need scrolling";
    const int middle = bar()->maximum() / 2;
    bar()->setValue(middle);
    // Pressed with the mouse, as a user does: the button takes the focus and loses it when it is
    // disabled for the scan.
    QPushButton* again = window.applicationsView()->scanCard()->scanButton();
    again->setFocus(Qt::MouseFocusReason);
    clickScan();
    EXPECT_TRUE(state().busy());
    EXPECT_EQ(bar()->value(), middle) << "the running scan keeps the view";
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180s));
    dismissNotice();
    settle();
    EXPECT_EQ(bar()->value(), std::min(middle, bar()->maximum()));
}

TEST_F(ScrollPositionTest, TheContentEndsWithItsLastCardAfterALargeCleanup)
{
    ContentView& window = open("arm64", {1040, 700});
    std::vector<AppScan> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(languageApp("App " + std::to_string(100 + i)));
    state().setScans(many);
    state().setHasScanned(true);
    settle();
    bar()->setValue(bar()->maximum());
    settle();

    // The cleanup's end: a long report, the cleaned apps rescanned without anything left to offer.
    TrimReport report;
    report.backup = true;
    for (const AppScan& app : many)
        report.results.push_back({app.url.string(), app.name, TrimResult::Outcome::success,
                                  "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.", 5000});
    state().setCleanupReport(report);
    std::vector<AppScan> after;
    for (const AppScan& app : many)
        after.push_back(AppScan{.url = app.url,
                                .name = app.name,
                                .architectures = {"arm64"},
                                .mainArchitectures = {"arm64"},
                                .languages = {"de", "en"}});
    state().setScans(after);
    settle();

    const int contentHeight = window.scrollArea()->widget()->height();
    const int viewport = window.scrollArea()->viewport()->height();
    const int bottom = lastCardBottom(window);
    EXPECT_LE(contentHeight, std::max(viewport, bottom + 20 + 2)) << "no empty space below the last card";
    bar()->setValue(bar()->maximum());
    settle();
    const int shownBottom = lastCardBottom(window) - bar()->value();
    EXPECT_GE(shownBottom, viewport - 20 - 2) << "scrolled to the end, the last card reaches the bottom";
}

// After a cleanup the lists stay where the user had scrolled while the report appears above them;
// the notice's "View results" then brings the report to the top.
TEST_F(ScrollPositionTest, ViewResultsBringsTheReportToTheTopAndTheListsStayPutUntilThen)
{
    ContentView& window = open("arm64", {1040, 700});
    scan();
    // One app cleaned: the lists keep enough rows to stay scrolled where they were.
    qobject_cast<AppRow*>(window.applicationsView()->languagesCard()->rows().front())->selectionSwitch()->click();
    settle();
    ASSERT_GT(bar()->maximum(), 100) << "the lists need scrolling";
    bar()->setValue(bar()->maximum() / 2);
    settle();
    ScanCard* scanCard = window.applicationsView()->scanCard();
    const auto inViewport = [&](QWidget* card) { return card->mapTo(window.scrollArea()->viewport(), QPoint(0, 0)).y(); };
    const int scanCardBefore = inViewport(scanCard);

    ASSERT_NE(CleanupAction::cleanSelected(state(), options("arm64").cleanup), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, 180s));
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    settle();
    ReportCard* report = window.applicationsView()->reportCard();
    ASSERT_TRUE(report->isVisible());
    EXPECT_NEAR(inViewport(scanCard), scanCardBefore, 2) << "the report grew above the lists without moving them";

    window.infoEntry()->click(); // even from the information view
    settle();
    EXPECT_EQ(notice->buttons().front()->text(), "Ergebnis ansehen");
    notice->buttons().front()->click();
    settle();
    EXPECT_FALSE(state().showInfo());
    EXPECT_EQ(bar()->value(), std::min(report->mapTo(window.scrollArea()->widget(), QPoint(0, 0)).y(), bar()->maximum()));
    EXPECT_EQ(inViewport(report), 0) << "the report is at the top";
}

// A report of many apps shows its first rows and one button for the rest, so "Scan again" stays in
// the first screen; the button shows every row and then fewer again.
TEST_F(ScrollPositionTest, ALongReportLeavesTheScanButtonInTheFirstScreen)
{
    for (const bool english : {false, true}) {
        AppLanguage::set(english ? QStringLiteral("en") : QStringLiteral("de"));
        ContentView& window = open("arm64", {1040, 760});
        TrimReport report;
        for (int i = 0; i < 40; ++i)
            report.results.push_back({"/Applications/App " + std::to_string(i) + ".app", "App " + std::to_string(i),
                                      TrimResult::Outcome::success,
                                      "Ausgewählte Bereinigung abgeschlossen; Signatur gültig.", 5000});
        state().setCleanupReport(report);
        settle();
        ReportCard* card = window.applicationsView()->reportCard();
        QPushButton* more = card->moreButton();
        ASSERT_TRUE(more->isVisible());
        EXPECT_EQ(more->text(), english ? "Show all 40 results" : "Alle 40 Ergebnisse zeigen");
        const auto shownRows = [&] {
            return std::count_if(card->resultRows().begin(), card->resultRows().end(),
                                 [](const ReportCard::ResultRow& row) { return row.title->isVisible(); });
        };
        EXPECT_EQ(shownRows(), ReportCard::collapsedRows);
        QPushButton* scanButton = window.applicationsView()->scanCard()->scanButton();
        const int scanButtonBottom = scanButton->mapTo(window.scrollArea()->viewport(), QPoint(0, scanButton->height())).y();
        EXPECT_LE(scanButtonBottom, window.scrollArea()->viewport()->height()) << "the scan button is in the first screen";
        if (english) {
            shot(window).save(QString::fromStdString((renderingsFolder("window") / "long-report.png").string()));
        }

        more->click();
        settle();
        EXPECT_EQ(shownRows(), 40);
        if (english) { // every row, as the card showed them before it had the button
            shot(window).save(QString::fromStdString((renderingsFolder("window") / "long-report-expanded.png").string()));
        }
        EXPECT_EQ(more->text(), english ? "Show fewer" : "Weniger zeigen");
        more->click();
        settle();
        EXPECT_EQ(shownRows(), ReportCard::collapsedRows);
        view.reset();
    }
}

// The content takes its height from its width; the information view, taller than the smallest
// window, must still be reachable to its end.
TEST_F(ScrollPositionTest, TheInformationViewEndsInSightWhenScrolledToTheEnd)
{
    ContentView& window = open("arm64", {1000, 680});
    window.infoEntry()->click();
    settle();
    QWidget* info = window.infoView();
    ASSERT_TRUE(info->isVisible());
    ASSERT_GT(bar()->maximum(), 0) << "the information needs scrolling";
    const int infoBottom = info->mapTo(window.scrollArea()->widget(), QPoint(0, info->height())).y();
    EXPECT_GE(window.scrollArea()->widget()->height(), infoBottom);
    bar()->setValue(bar()->maximum());
    settle();
    EXPECT_LE(infoBottom - bar()->value(), window.scrollArea()->viewport()->height());
}

} // namespace
} // namespace mainwindow

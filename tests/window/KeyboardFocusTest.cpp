// Keyboard use of the main window: Tab goes through the controls in reading order — rows made by
// a scan included, before the footer — keeps the focused control in sight, and a ring in the
// window's green shows where the focus is; a click moves the focus without a ring.
#include "MainWindowFixture.h"
#include "WindowShots.h"

#include "look/FocusOrder.h"
#include "look/FocusRing.h"
#include "look/GlassStyle.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"
#include "window/NavigationEntry.h"
#include "window/ScanCard.h"
#include "window/SelectionCard.h"
#include "window/TrimLanguagePicker.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace mainwindow {
namespace {

// Counting from 100 keeps the order by name equal to the order by index, as "App 10" would
// otherwise sort before "App 2". With arm64 alone there is nothing to thin, so the app can only
// offer languages. The byte count differs from app to app.
AppScan languageApp(int index)
{
    const std::string name = "App " + std::to_string(100 + index);
    return AppScan{.url = "/Applications/" + name + ".app",
                   .name = name,
                   .architectures = {"arm64"},
                   .mainArchitectures = {"arm64"},
                   .languages = {"de", "en", "fr"},
                   .languageBytes = 1000 + index};
}

void tab(bool forward = true)
{
    // Keys go to the focused widget, or to the active window when nothing has the focus yet.
    QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(receiver, nullptr);
    // Going back is sent as Backtab with Shift held, the form in which Qt reports Shift-Tab.
    QKeyEvent press(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                    forward ? Qt::NoModifier : Qt::ShiftModifier);
    QApplication::sendEvent(receiver, &press);
    // Lets the focus change, scrolling and ring catch up before the caller looks at them.
    settle();
}

class KeyboardFocusTest : public MainWindowFixture {
protected:
    // Fills the window with `count` invented apps, without running a scan. The default height
    // suits a few rows; tests that need scrolling pass many apps and a lower window.
    ContentView& openWithApps(int count, QSize size = {1040, 760})
    {
        ContentView& window = open("arm64", size);
        std::vector<AppScan> records;
        for (int i = 0; i < count; ++i)
            records.push_back(languageApp(i));
        state().setScans(std::move(records));
        state().setHasScanned(true);
        settle();
        window.activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // tests must not start before this holds.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
        return window;
    }

    // Collects the switches from the card's present rows, in order. It is called afresh wherever
    // it is needed, so no pointer to a replaced row is kept.
    std::vector<QCheckBox*> rowSwitches()
    {
        std::vector<QCheckBox*> switches;
        for (QWidget* row : view->applicationsView()->languagesCard()->rows())
            switches.push_back(qobject_cast<AppRow*>(row)->selectionSwitch());
        return switches;
    }
};

TEST_F(KeyboardFocusTest, TabFollowsTheReadingOrderWithTheScannedRowsBeforeTheFooter)
{
    ContentView& window = openWithApps(3);
    rowSwitches()[1]->click(); // something selected: the footer's button can take the focus
    settle();
    ApplicationsView* apps = window.applicationsView();
    SelectionCard* selection = apps->selectionCard();
    // Nine fixed controls, then three rows, then the footer's button: 13 stops, reached with 12
    // Tabs from the first.
    std::vector<QWidget*> expected{window.applicationsEntry(), window.infoEntry(), window.backupsEntry(),
                                   window.languagePicker()->segment("de"), window.languagePicker()->segment("en"),
                                   apps->scanCard()->scanButton(), selection->backupSwitch(),
                                   selection->selectAllButton(), selection->clearButton()};
    for (QCheckBox* rowSwitch : rowSwitches())
        expected.push_back(rowSwitch);
    expected.push_back(window.cleanupButton());

    window.applicationsEntry()->setFocus(Qt::TabFocusReason);
    // Starts with the control focused by hand, which is why the loop begins at 1.
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        tab();
        visited.push_back(QApplication::focusWidget());
    }
    // Compares the whole sequence at once, so a failure prints the order actually taken.
    EXPECT_EQ(visited, expected);
    tab();
    EXPECT_EQ(QApplication::focusWidget(), window.applicationsEntry()) << "Tab wraps round to the sidebar";
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), window.cleanupButton()) << "Shift-Tab goes back";
    tab(false);
    EXPECT_EQ(QApplication::focusWidget(), rowSwitches().back());
}

TEST_F(KeyboardFocusTest, TheRingSurroundsTheFocusedControlOnlyWhenTheKeyboardMovedIt)
{
    ContentView& window = openWithApps(2);
    window.applicationsEntry()->setFocus(Qt::TabFocusReason);
    settle();
    // The stops in Tab order after the applications entry. The casts give the list a single
    // element type.
    for (QWidget* control : {static_cast<QWidget*>(window.infoEntry()), static_cast<QWidget*>(window.backupsEntry()),
                             static_cast<QWidget*>(window.languagePicker()->segment("de")),
                             static_cast<QWidget*>(window.languagePicker()->segment("en")),
                             static_cast<QWidget*>(window.applicationsView()->scanCard()->scanButton())}) {
        tab();
        ASSERT_EQ(QApplication::focusWidget(), control);
        FocusRing* ring = FocusRing::shown();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->control(), control);
        // The ring is placed in its parent's coordinates, so the control's rectangle is mapped
        // there before comparing. The ring reaches beyond it by the margin on all four sides.
        const QRect controlRect(control->mapTo(ring->parentWidget(), QPoint(0, 0)), control->size());
        EXPECT_EQ(ring->geometry(), controlRect.adjusted(-FocusRing::margin, -FocusRing::margin, FocusRing::margin,
                                                         FocusRing::margin));
        // The ring is drawn: its edge carries the window's green, its middle stays clear.
        const QImage drawn = ring->grab().toImage();
        // Sampled one pixel below the top edge at half width, where the line of the ring runs.
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 1).rgb(), GlassStyle::contourMint.rgb());
        // A filled middle would cover the control under the ring.
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).alpha(), 0);
    }
    // A click takes the focus without a ring.
    window.applicationsView()->selectionCard()->selectAllButton()->setFocus(Qt::MouseFocusReason);
    settle();
    // The last Tab above had left a ring standing, so the mouse focus must take it away as well as
    // not draw a new one.
    EXPECT_EQ(FocusRing::shown(), nullptr);
}

TEST_F(KeyboardFocusTest, TabKeepsTheFocusedRowInSight)
{
    // Thirty rows in a lower window, so that the list has to scroll.
    ContentView& window = openWithApps(30, {1040, 700});
    QScrollArea* scroll = window.scrollArea();
    // If everything fitted, the test would pass without any scrolling.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rows do not fit";
    rowSwitches().back()->setFocus(Qt::MouseFocusReason);
    // Back to the top, so the last row is out of sight and only the Tabs below can bring it into
    // view.
    scroll->verticalScrollBar()->setValue(0);
    window.applicationsView()->selectionCard()->clearButton()->setFocus(Qt::TabFocusReason);
    // The clear button is the stop just before the first row, so 30 Tabs end on the last of the 30
    // rows.
    for (std::size_t i = 0; i < rowSwitches().size(); ++i)
        tab();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, rowSwitches().back());
    // Measured against the viewport, not the scrolled content; the whole switch has to lie inside,
    // not just a part of it.
    const QRect inViewport(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << "scrolled to the focused row";
    ASSERT_NE(FocusRing::shown(), nullptr);
    EXPECT_TRUE(FocusRing::shown()->isVisible());
}

TEST_F(KeyboardFocusTest, ADisabledButtonGivesUpItsFocusWithoutScrolling)
{
    ContentView& window = openWithApps(30, {1040, 700});
    QScrollBar* bar = window.scrollArea()->verticalScrollBar();
    QPushButton* scanButton = window.applicationsView()->scanCard()->scanButton();
    // Qt hands the focus on when the focused widget is disabled. The next stops lie further down
    // the page, and following them could scroll the window.
    scanButton->setFocus(Qt::MouseFocusReason);
    state().setBusy(true); // the scan button is disabled while a scan runs
    settle();
    EXPECT_EQ(bar->value(), 0) << "the focus did not jump into the lists";
    state().setBusy(false);
}

// A scan started from the keyboard replaces the rows the ring may stand in; the ring must still
// follow every later Tab, round the whole window, and be drawn where the user looks.
TEST_F(KeyboardFocusTest, TheRingFollowsEveryTabStopAfterAScanStartedFromTheKeyboard)
{
    // Opened without invented apps, since the rows here have to come from a real scan.
    ContentView& window = open("arm64", {1040, 760});
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    // The second run starts with the rows of the first in place, so it covers rows being replaced
    // while the focus may be in them.
    for (int scanRun = 0; scanRun < 2; ++scanRun) {
        QPushButton* scanButton = window.applicationsView()->scanCard()->scanButton();
        scanButton->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_NE(FocusRing::shown(), nullptr);
        // A button is clicked when Space is released, so both the press and the release are sent.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(scanButton, &press);
        QApplication::sendEvent(scanButton, &release);
        ASSERT_TRUE(state().busy()) << "Space started the scan";
        // Meanwhile the user tabs into the rows the scan is about to replace.
        tab();
        ASSERT_TRUE(waitUntil([&] { return !state().busy(); }, std::chrono::seconds(180)));
        // The message box of the scan would keep the keyboard to itself; once it is gone, the
        // window is made active again below.
        dismissNotice();
        settle();
        window.activateWindow();
        settle();

        // Counted after the scan, because the new rows change the number of stops. That many Tabs
        // go once round the window.
        const qsizetype stops = FocusOrder::controls(&window).size();
        // The reading-order test lists ten stops besides the rows, so more than ten means that
        // rows are among them.
        ASSERT_GT(stops, 10) << "the scanned rows can take the focus";
        for (qsizetype i = 0; i < stops; ++i) {
            tab();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (i == 0) { // the first Tab after the scan: what the user looks at
                shot(window).save(QString::fromStdString(
                    (renderingsFolder("window") / ("focus-after-scan-" + std::to_string(scanRun + 1) + ".png")).string()));
            }
            FocusRing* ring = FocusRing::shown();
            // EXPECT with a continue instead of ASSERT, so one run reports every stop that lacks
            // its ring.
            EXPECT_NE(ring, nullptr) << "no ring at stop " << i << " after scan " << scanRun + 1;
            if (!ring)
                continue;
            EXPECT_EQ(ring->control(), focused);
            // mapTo() below needs the window to be an ancestor of the ring.
            ASSERT_TRUE(window.isAncestorOf(ring));
            // Drawn in the window: the ring's top edge carries the green.
            const QPoint top = ring->mapTo(&window, QPoint(ring->width() / 2, 1));
            // The colour is compared only where the sampled point lies in the window and is not
            // clipped; at other stops just the ring's control is checked.
            if (window.rect().contains(top) && ring->visibleRegion().contains(QPoint(ring->width() / 2, 1))) {
                // Grabs the pixel from the window, not from the ring, so a ring hidden behind
                // another widget fails.
                EXPECT_EQ(window.grab(QRect(top, QSize(1, 1))).toImage().pixelColor(0, 0).rgb(),
                          GlassStyle::contourMint.rgb()) << "stop " << i;
            }
        }
    }
}

} // namespace
} // namespace mainwindow

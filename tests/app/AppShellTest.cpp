// The application shell: the menu, the main window's frame and size, its glass hosting, and the
// rules that refuse quitting and closing while a scan or a cleanup runs.
#include "window/MainWindowFixture.h"

#include "app/AppWindow.h"
#include "app/AppWindowDelegate.h"
#include "app/ClearGlassHosting.h"
#include "app/VarnholtApp.h"
#include "lifecycle/OperationFlag.h"
#include "look/StudioFrame.h"
#include "updates/AppUpdates.h"
#include "updates/CheckUpdatesMenu.h"
#include "window/AppListCard.h"
#include "window/AppRow.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace std::chrono_literals;

namespace mainwindow {
namespace {

// Runs `steps` inside the application's own event loop and returns the loop's exit code; a
// generous deadline ends a loop that never quits with 99.
int runEventLoop(const std::function<void()>& steps)
{
    // The zero timer queues `steps` until exec() is running. Called directly, a quit inside them
    // would come before the loop exists and have no effect.
    QTimer::singleShot(0, qApp, steps);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    // 300000 ms is five minutes, counted over the whole run including waits inside `steps`. The
    // tests expect 0, so 99 marks a loop that had to be stopped.
    deadline.start(300000);
    return QApplication::exec();
}

// Starts the shell around the application menu without entering the event loop. A test calls
// launch() first and then reaches the view and its state through the accessors; tests that need a
// real quit wrap their steps in runEventLoop().
class AppShellTest : public MainWindowFixture {
protected:
    // Declared before `delegate`, which receives it as a raw pointer: members are destroyed in
    // reverse order, so the menu outlives the delegate.
    std::unique_ptr<QMenu> menu{VarnholtApp::makeApplicationMenu()};
    std::unique_ptr<AppWindowDelegate> delegate;

    // Takes the delegate down before the base fixture whose options() it was built from. Resetting
    // an empty delegate is harmless, so tests that never launch pass through here too.
    void TearDown() override
    {
        dismissNotice();
        delegate.reset();
        settle();
        MainWindowFixture::TearDown();
    }

    // Shows the main window as a start of the program would. The returned reference belongs to the
    // delegate and dangles once that is reset or replaced by another launch().
    AppWindow& launch()
    {
        delegate = std::make_unique<AppWindowDelegate>(options("arm64"), menu.get());
        delegate->launchFinished();
        settle();
        return *delegate->window();
    }

    // This and windowState() dereference `delegate`, so they need a launch first.
    ContentView& content() { return *delegate->contentView(); }
    TrimWindowState& windowState() { return content().state(); }

    // Relies on the quit command being the last entry, which the menu test below pins at index 3.
    QAction* quitAction() const { return menu->actions().last(); }
};

TEST_F(AppShellTest, ApplicationMenuHasTheUpdateCommandRightAfterAbout)
{
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Über parVELA");
    EXPECT_NE(qobject_cast<CheckUpdatesMenu*>(actions[1]), nullptr);
    EXPECT_EQ(actions[1]->text(), "Nach Updates suchen …");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "parVELA beenden");
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence(QKeySequence::Quit));

    // `actions` was read before the switch, so the English texts show that the existing actions
    // are re-titled in place rather than replaced by new ones.
    AppLanguage::set("en");
    EXPECT_EQ(actions[0]->text(), "About parVELA");
    EXPECT_EQ(actions[1]->text(), "Check for Updates…");
    EXPECT_EQ(actions[3]->text(), "Quit parVELA");
}

TEST_F(AppShellTest, MainWindowIsTitledCentredAtFirstLaunchAndHostsTheViewInTheGlassFrame)
{
    AppWindow& window = launch();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "parVELA");
    EXPECT_EQ(window.size(), QSize(1040, 760));
    EXPECT_EQ(window.minimumSize(), QSize(1000, 680));
    // Centring applies as long as no frame has been stored; a later launch restores the saved one
    // instead. The slack of two pixels absorbs integer rounding: the centre of a 1040 wide QRect
    // lies 519 right of its left edge, not 520.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window.geometry().center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(window.geometry().center().y() - screen.center().y()), 2);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));

    // The menu bar shows the application menu, titled with the product name.
    auto* bar = window.findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->actions().isEmpty());
    EXPECT_EQ(bar->actions().first()->text(), "parVELA");
    EXPECT_EQ(bar->actions().first()->menu(), menu.get());

    // The view must sit inside the glass host, not beside it, and be the same object the delegate
    // hands out.
    auto* hosting = window.findChild<ClearGlassHostingBase*>();
    ASSERT_NE(hosting, nullptr);
    EXPECT_EQ(hosting->findChild<ContentView*>(), &content());
    EXPECT_TRUE(hosting->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(content().statusLabel()->text(), "Bereit zum Scannen");
}

TEST_F(AppShellTest, UpdatePanelsJoinTheMainWindowOnceTheDelegateHasBuiltIt)
{
    // Outside a bundle the controller is never started: the only panel is the one asked for here.
    const fs::path notABundle = home / "NotABundle";
    fs::create_directories(notABundle);
    AppUpdates updates(AppUpdates::Setup{notABundle, {}, std::nullopt, std::nullopt});
    // Opens a panel before a main window exists, so it starts without a parent and has to be
    // adopted later.
    updates.driver().askPermission([](UpdatePermission) {});
    ASSERT_NE(updates.driver().window(), nullptr);
    EXPECT_EQ(updates.driver().window()->parentWidget(), nullptr) << "no main window yet";

    ContentView::Options withUpdates = options("arm64");
    withUpdates.updates = &updates;
    delegate = std::make_unique<AppWindowDelegate>(std::move(withUpdates), menu.get());
    delegate->launchFinished();
    settle();
    ASSERT_NE(updates.driver().window(), nullptr);
    EXPECT_EQ(updates.driver().window()->parentWidget(), delegate->window()) << "the open panel joined it";
    EXPECT_TRUE(updates.driver().window()->isVisible());
    // Raises a panel after the main window exists. Unlike the first, it must have its parent at
    // once, without being adopted.
    updates.driver().showCheckStarted([] {});
    EXPECT_EQ(updates.driver().window()->parentWidget(), delegate->window()) << "a later panel belongs from the start";

    // `updates` is a local and dies at the end of this body, before TearDown() runs, so the
    // delegate has to be destroyed here.
    updates.driver().dismiss();
    delegate.reset();   // the window's update card refers to `updates`
    settle();
}

TEST_F(AppShellTest, StudioFrameFollowsEveryLayoutAndStaysSingle)
{
    AppWindow& window = launch();
    auto* hosting = window.findChild<ClearGlassHostingBase*>();
    ASSERT_NE(hosting, nullptr);
    // A baseline rather than a fixed number, since how many layouts a launch takes is not part of
    // the rule.
    const int before = hosting->framePasses();
    EXPECT_GT(before, 0);
    window.resize(1200, 800);
    settle();
    EXPECT_GT(hosting->framePasses(), before) << "a resize lays the view out again and reapplies the frame";
    window.resize(1000, 680);
    settle();
    // Counts the window's direct children that carry the contour's name, each match adding 1. A
    // frame that added a contour at each pass instead of reusing it would give more than one after
    // these resizes.
    int contours = 0;
    for (QObject* child : window.children())
        contours += child->objectName() == QLatin1String(StudioFrame::contourName);
    EXPECT_EQ(contours, 1);
    // Both sides lie below the minimum of 1000 x 680, so the window has to hold its minimum
    // instead of following the request.
    window.resize(900, 600);
    settle();
    EXPECT_GE(window.width(), 1000) << "never smaller than the minimum content size";
    EXPECT_GE(window.height(), 680);
}

TEST_F(AppShellTest, LaterLaunchRestoresTheFrameWhereItWasLeft)
{
    {
        AppWindow& window = launch();
        // Larger than the minimum and away from the centre, so neither clamping nor first-launch
        // centring could produce the same frame by chance.
        window.setGeometry(QRect(QPoint(40, 60), QSize(1100, 720)));
        settle();
        window.saveFrame();
        // Destroying the first delegate leaves the stored frame as the link between the two
        // launches. The block also ends the life of `window`, which dangles from here on.
        delegate.reset();
    }
    AppWindow& again = launch();
    EXPECT_EQ(again.size(), QSize(1100, 720));
    EXPECT_EQ(again.geometry().topLeft(), QPoint(40, 60));
}

TEST_F(AppShellTest, ReopenBringsTheMinimisedWindowBack)
{
    AppWindow& window = launch();
    window.showMinimized();
    settle();
    // Makes sure the window really was minimised; otherwise the check after reopen() would prove
    // nothing.
    ASSERT_TRUE(window.isMinimized());
    EXPECT_TRUE(delegate->reopen());
    settle();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AppShellTest, QuitRequestIsRefusedWhileAnOperationRunsAndAcceptedAfter)
{
    AppWindow& window = launch();
    // Marks an operation as running until release() or the end of its scope. The window state
    // stays idle here, so the hold alone causes the refusals.
    OperationFlag::Hold operation;
    // A QEvent starts out accepted, so the flag turns false just when a handler refuses it.
    // sendEvent() delivers at once, which lets the next line read the verdict.
    QEvent refused(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(delegate->shouldTerminate());
    EXPECT_FALSE(delegate->windowShouldClose(&window));

    // The same questions are put to the delegate directly; no second quit event is sent.
    operation.release();
    EXPECT_TRUE(delegate->shouldTerminate());
    EXPECT_TRUE(delegate->windowShouldClose(&window));
    EXPECT_TRUE(delegate->shouldTerminateAfterLastWindowClosed());
}

// Count of the refusal alerts on screen, however they were asked for.
int visibleRefusals()
{
    int count = 0;
    // A message box with a parent is still a top-level window, so it is found here. Hidden boxes
    // are listed as well, hence the visibility check.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            ++count;
    return count;
}

TEST_F(AppShellTest, ARefusedCloseOrQuitSaysWhatStillRunsUntilItEnds)
{
    AppWindow& window = launch();
    {
        OperationFlag::Hold operation;
        // The hold makes the delegate refuse, while these flags decide the wording: scanning here,
        // cleaning further down.
        windowState().setBusy(true);
        windowState().setIsScanning(true);
        EXPECT_FALSE(window.close());
        QMessageBox* alert = delegate->refusalAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), "Ein Scan läuft noch");
        EXPECT_EQ(alert->informativeText(), "parVELA kann beendet werden, sobald der Scan abgeschlossen ist.");
        EXPECT_EQ(alert->parentWidget(), &window);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);

        // Sent while the first alert is still open: the quit is refused again, but the same alert
        // has to serve for both.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        EXPECT_FALSE(quit.isAccepted()) << "still refused";
        EXPECT_EQ(delegate->refusalAlert(), alert) << "a second refusal adds no second alert";
        EXPECT_EQ(visibleRefusals(), 1);

        // Closed by hand so that the next refusal has to put up an alert again, now in English and
        // about a cleanup.
        alert->close();
        settle();
        AppLanguage::set("en");
        windowState().setIsScanning(false);
        windowState().setCleaning(true);
        QEvent quitAgain(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quitAgain);
        EXPECT_FALSE(quitAgain.isAccepted());
        ASSERT_NE(delegate->refusalAlert(), nullptr);
        EXPECT_EQ(delegate->refusalAlert()->text(), "A cleanup is still running");
        EXPECT_EQ(delegate->refusalAlert()->informativeText(),
                  "parVELA can quit as soon as the cleanup has finished. Stopping halfway could leave apps partly cleaned.");
        EXPECT_TRUE(window.isVisible());
        // The flags go back to idle before the hold ends with the block. The English alert is left
        // open on purpose.
        windowState().setCleaning(false);
        windowState().setBusy(false);
    }
    // The operation has ended: the alert goes, and nothing is refused any more.
    EXPECT_TRUE(waitUntil([&] { return delegate->refusalAlert() == nullptr; }));
    EXPECT_EQ(visibleRefusals(), 0);
    EXPECT_TRUE(delegate->shouldTerminate());
}

TEST_F(AppShellTest, ClosingDuringAScanLeavesTheWindowOpenAndAfterItClosesAndQuits)
{
    AppWindow& window = launch();
    // Each flag starts with the value that fails the checks below, so steps that never run cannot
    // pass for a success.
    bool closedWhileScanning = true;
    bool visibleWhileScanning = false;
    bool scanEnded = false;
    const int code = runEventLoop([&] {
        content().applicationsView()->scanCard()->scanButton()->click();
        // click() runs the connected slots before it returns, so the state must be busy already
        // when close() is tried.
        EXPECT_TRUE(windowState().busy());
        closedWhileScanning = window.close();
        visibleWhileScanning = window.isVisible();
        scanEnded = waitUntil([&] { return !windowState().busy(); }, 180s);
        dismissNotice();
        // The second close meets an idle window. Closing it must end the loop with code 0; if it
        // did not, the deadline would return 99.
        window.close();
    });
    EXPECT_FALSE(closedWhileScanning);
    EXPECT_TRUE(visibleWhileScanning);
    EXPECT_TRUE(scanEnded);
    EXPECT_EQ(code, 0) << "closing the idle main window quits the program";
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AppShellTest, QuitCommandDuringACleanupDoesNothingAndAfterItQuitsAtOnce)
{
    AppWindow& window = launch();
    bool cleaningWhenQuitRefused = false;
    bool visibleAfterRefusal = false;
    bool cleanupEnded = false;
    const int code = runEventLoop([&] {
        content().applicationsView()->scanCard()->scanButton()->click();
        // A failed ASSERT leaves just this lambda. Nothing would then quit the loop, and it would
        // run to its deadline and return 99.
        ASSERT_TRUE(waitUntil([&] { return !windowState().busy(); }, 180s));
        dismissNotice();
        settle();
        // Takes the first application offered for language removal, so the scan must have found at
        // least one in the fixture's applications.
        auto* row = qobject_cast<AppRow*>(content().applicationsView()->languagesCard()->rows().first());
        row->selectionSwitch()->click();
        settle();
        content().cleanupButton()->click();
        settle();
        content().confirmationSheet()->accept();
        // Read right after accept(), before more events are processed, to prove that the quit
        // below really falls into a running cleanup.
        cleaningWhenQuitRefused = windowState().cleaning();
        quitAction()->trigger();
        settle();
        visibleAfterRefusal = window.isVisible();
        cleanupEnded = waitUntil([&] { return !windowState().busy(); }, 300s);
        dismissNotice();
        // The same command as before, now with nothing running: it has to end the loop with code
        // 0.
        quitAction()->trigger();
    });
    EXPECT_TRUE(cleaningWhenQuitRefused);
    EXPECT_TRUE(visibleAfterRefusal);
    EXPECT_TRUE(cleanupEnded);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(window.isVisible());
    // The report shows that the refused quit did not cut the cleanup short. The delegate outlives
    // the loop, so the state can still be read.
    EXPECT_TRUE(content().state().cleanupReport().has_value());
}

} // namespace
} // namespace mainwindow

/*
 * Drives the presenter that puts up a completion notice once work has ended, and the static
 * restart request, which puts up a failure alert of its own. Tests call present, pump the event
 * loop until the notice is visible, then inspect it or press its buttons and wait until the
 * presenter has let go of it. The fixture's tests share one presenter for the whole process, and a
 * request made while a notice is pending or shown is dropped. A notice left over from one test
 * would therefore swallow the first request of the next, which is why teardown closes it and
 * waits.
 */
#include "WidgetTestSupport.h"

#include "platform/Errors.h"
#include "language/AppLanguage.h"
#include "look/ParvelaPopupFrame.h"
#include "updates/LocalizedUpdateDriver.h"
#include "window/CleanupCompletionPresenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class CompletionPresenterTest : public ::testing::Test {
protected:
    // The shared instance outlives a single test, so its state carries over unless TearDown clears
    // it.
    CleanupCompletionPresenter& presenter = CleanupCompletionPresenter::shared();

    void SetUp() override { clearSettings(); }

    void TearDown() override
    {
        // A test may end with its notice still open. done() closes it, but the presenter lets go
        // of it only as events are processed, hence the wait that follows.
        if (QMessageBox* alert = presenter.activeAlert())
            alert->done(0);
        ASSERT_TRUE(waitUntil([&] { return presenter.activeAlert() == nullptr; }));
        clearSettings();
    }

    // The notice once it is on screen.
    QMessageBox* shownAlert()
    {
        // activeAlert() is already set between present() and the moment the notice is shown, so a
        // non-null pointer alone is not enough. A timeout gives null, which callers assert on.
        if (!waitUntil([&] { return presenter.activeAlert() && presenter.activeAlert()->isVisible(); }))
            return nullptr;
        return presenter.activeAlert();
    }

    // Finds a button by its exact visible text, so the caller has to use the wording of the
    // current language. Gives null when no button matches.
    static QAbstractButton* button(QMessageBox* alert, const QString& text)
    {
        for (QAbstractButton* candidate : alert->buttons()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // Counts message boxes on screen without asking the presenter, so a second box that it does
    // not report would be noticed too. Dialogs with a parent are still top-level windows in Qt and
    // are counted as well.
    static int visibleAlerts()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
                ++count;
        }
        return count;
    }

    // Sends the key straight to the target, so the result does not depend on which window the
    // desktop has made active. A key the target ignores still travels up to its parents, as with
    // real typing.
    static void pressReturn(QWidget* target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
};

TEST_F(CompletionPresenterTest, ShowsOneNoticeAtATimeAndDropsLaterRequests)
{
    presenter.present("Scan abgeschlossen", "Mögliche Ersparnis: ca. 12,5 MB", "Auswahl ansehen");
    // Arrives while the first notice is pending but not yet visible. The text check further down
    // shows that the first request wins and this one is not kept for later.
    presenter.present("Bereinigung beendet", "zweite Meldung", "Ergebnis ansehen");
    EXPECT_FALSE(presenter.activeAlert()->isVisible()) << "present returns before the notice is shown";

    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    // Gives a wrongly queued second notice time to appear before the count is taken.
    spin(150);
    EXPECT_EQ(visibleAlerts(), 1);
    EXPECT_EQ(alert->text(), "Scan abgeschlossen");
    EXPECT_EQ(alert->informativeText(), "Mögliche Ersparnis: ca. 12,5 MB");
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->parentWidget(), nullptr);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal) << "no window to attach to";
    EXPECT_NE(alert->findChild<ParvelaPopupFrame*>(), nullptr);

    alert->buttons().first()->click();
    // The next present() would be dropped if it came before the presenter has released the old
    // notice.
    ASSERT_TRUE(waitUntil([&] { return presenter.activeAlert() == nullptr; }));

    presenter.present("Bereinigung beendet", "danach", "Ergebnis ansehen");
    QMessageBox* next = shownAlert();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), "Bereinigung beendet") << "a dismissed notice frees the way for the next";
}

TEST_F(CompletionPresenterTest, AttachesAsASheetToTheProgramWindow)
{
    // A local window is destroyed when the test body ends, before TearDown runs, and takes the
    // attached notice with it as its child.
    QWidget window;
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));

    presenter.present("Bereinigung beendet", "Gemessene Verkleinerung der Apps: 12,5 MB", "Ergebnis ansehen",
                      QStringLiteral("Mac neu starten…"), [] {});
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->parentWidget(), &window);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(CleanupCompletionPresenter::attachedSheet(&window), alert);
    // Qt gives the main text label of a message box this object name. There is no public accessor
    // for the label, so the bold font is checked through it.
    auto* heading = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Bereinigung beendet");
    EXPECT_TRUE(heading->font().bold());
    spin(100);
    alert->grab().save(QString::fromStdString((renderingsFolder() / "completion-notice.png").string()));
}

TEST_F(CompletionPresenterTest, WaitsWhileAnotherSheetIsAttachedThenAttachesToItsParent)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Declared after its parent so that it is destroyed first. In the opposite order the window
    // would try to delete a child that lives on the stack.
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
    EXPECT_EQ(CleanupCompletionPresenter::chooseWindow(), &window) << "a sheet stands for its parent window";

    presenter.present("Bereinigung beendet", "Nachricht", "Ergebnis ansehen");
    // That something does not appear cannot be polled for, so the test lets a fixed time pass and
    // then looks.
    spin(450);
    ASSERT_NE(presenter.activeAlert(), nullptr);
    EXPECT_FALSE(presenter.activeAlert()->isVisible()) << "waits for the confirmation sheet to go";
    // Requests are dropped during this wait as well: after the sheet closes, the notice still
    // carries the first title.
    presenter.present("Scan abgeschlossen", "verworfen", "Auswahl ansehen");

    sheet.close();
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Bereinigung beendet");
    EXPECT_EQ(alert->parentWidget(), &window);
}

// The updater shows its steps in panels of their own and replaces one by the next; a notice that
// attached to such a panel would go with it, unseen.
TEST_F(CompletionPresenterTest, NeverAttachesToAnUpdatePanelAndOutlivesOne)
{
    // With a main window the notice attaches to it. Without one there is nothing suitable, so it
    // has no parent and blocks the whole application.
    for (const bool withMainWindow : {true, false}) {
        std::unique_ptr<QWidget> window;
        if (withMainWindow) {
            window = std::make_unique<QWidget>();
            window->resize(800, 600);
            window->show();
        }
        // Created without a parent and deleted by the test itself, in the middle of the pass, to
        // imitate the updater replacing it.
        auto* panel = new UpdatePanel(nullptr);
        panel->resize(420, 200);
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
        // In the second pass window.get() is null, so this one line expects the main window first
        // and no window afterwards.
        EXPECT_EQ(CleanupCompletionPresenter::chooseWindow(), window.get()) << withMainWindow;

        presenter.present("Scan abgeschlossen", "Mögliche Ersparnis: ca. 12,5 MB", "Auswahl ansehen");
        QMessageBox* alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->parentWidget(), window.get()) << withMainWindow;
        EXPECT_EQ(alert->windowModality(), withMainWindow ? Qt::WindowModal : Qt::ApplicationModal);

        delete panel; // the updater moves on to its next step
        spin(150);
        // The same pointer is expected, so the notice must have survived the panel and not been
        // shown anew.
        EXPECT_EQ(presenter.activeAlert(), alert) << withMainWindow;
        EXPECT_TRUE(alert->isVisible()) << withMainWindow << ": still there for the user to read";
        // Dismissed before the pass ends, because the main window goes then and the next pass
        // needs a free presenter.
        alert->buttons().first()->click();
        ASSERT_TRUE(waitUntil([&] { return presenter.activeAlert() == nullptr; }));
    }
}

TEST_F(CompletionPresenterTest, ReturnChoosesTheFirstButtonAndNeverRestarts)
{
    int restarts = 0;
    presenter.present("Bereinigung beendet", "Nachricht", "Ergebnis ansehen", QStringLiteral("Mac neu starten…"),
                      [&] { ++restarts; });
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    auto* later = qobject_cast<QPushButton*>(button(alert, "Ergebnis ansehen"));
    auto* restart = qobject_cast<QPushButton*>(button(alert, "Mac neu starten…"));
    ASSERT_NE(later, nullptr);
    ASSERT_NE(restart, nullptr);
    EXPECT_TRUE(later->isDefault());
    EXPECT_FALSE(restart->isDefault());
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused auto-default
    // button takes Return for itself. With this off, Return passes on to the dialog's default
    // button.
    EXPECT_FALSE(restart->autoDefault());
    EXPECT_TRUE(restart->shortcut().isEmpty());

    restart->setFocus();
    pressReturn(restart);
    ASSERT_TRUE(waitUntil([&] { return presenter.activeAlert() == nullptr; }));
    // Leaves time for an action that was queued during closing, so that a count of zero means it
    // did not run.
    spin(50);
    EXPECT_EQ(restarts, 0) << "Return on a focused restart button still means the first button";
}

TEST_F(CompletionPresenterTest, OnlyAClickOnTheSecondButtonRunsTheRestartAction)
{
    int restarts = 0;
    presenter.present("Bereinigung mit Hinweisen beendet", "Nachricht", "Ergebnis ansehen",
                      QStringLiteral("Mac neu starten…"), [&] { ++restarts; });
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    button(alert, "Mac neu starten…")->click();
    ASSERT_TRUE(waitUntil([&] { return presenter.activeAlert() == nullptr; }));
    EXPECT_EQ(restarts, 1);

    // The action is passed without a button label. No second button may appear, and the count
    // stays at 1 from the first half of the test.
    presenter.present("Scan abgeschlossen", "Nachricht", "Auswahl ansehen", std::nullopt, [&] { ++restarts; });
    alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().size(), 1);
    pressReturn(alert);
    ASSERT_TRUE(waitUntil([&] { return presenter.activeAlert() == nullptr; }));
    EXPECT_EQ(restarts, 1) << "a notice without restart button never restarts";
}

// The advice ends with a space because the reason is appended to it directly, without a separator.
struct RestartFailureCase {
    const char* language;
    const char* title;
    const char* advice;
};

class RestartFailureTest : public CompletionPresenterTest, public ::testing::WithParamInterface<RestartFailureCase> {};

TEST_P(RestartFailureTest, FailedRequestExplainsInTheCurrentLanguageWithTheReason)
{
    AppLanguage::set(QString::fromLatin1(GetParam().language));
    int attempts = 0;
    // The injected sender throws in place of a desktop that refuses. requestRestart turns the
    // exception into an alert and returns it, and one attempt means it does not retry.
    QMessageBox* alert = CleanupCompletionPresenter::requestRestart([&](const SystemRestart::Event& event) {
        ++attempts;
        EXPECT_EQ(event, SystemRestart::makeEvent());
        throw VarnholtError(VarnholtCode::restartNotDelivered, "No desktop session manager that offers a restart prompt is running.");
    });
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(alert->text(), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(alert->informativeText(), QString::fromUtf8(GetParam().advice)
                                            + "No desktop session manager that offers a restart prompt is running.");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), "OK");
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_NE(alert->findChild<ParvelaPopupFrame*>(), nullptr) << "drawn in the window's look, framed";
    EXPECT_EQ(presenter.activeAlert(), nullptr) << "and does not go through the presenter";
    // The presenter does not know this alert, so TearDown would not close it.
    alert->close();
}

INSTANTIATE_TEST_SUITE_P(
    BothLanguages, RestartFailureTest,
    ::testing::Values(RestartFailureCase{"de", "Neustart konnte nicht gestartet werden",
                                         "Bitte starte den Mac über das Apple-Menü neu. "},
                      RestartFailureCase{"en", "Could not request restart", "Please restart your Mac from the Apple menu. "}));

// The system's own way of asking gives its reasons in the language of the moment too. The session
// bus is pointed at nothing, so no desktop is ever asked for a real restart here.
TEST_F(CompletionPresenterTest, TheDesktopsReasonComesInTheLanguageOfTheMoment)
{
    // Constructing a connection by name only looks up an existing one. Qt opens the session bus
    // once and keeps it, so changing the address later would have no effect on a bus already
    // connected.
    ASSERT_FALSE(QDBusConnection(QStringLiteral("qt_default_session_bus")).isConnected())
        << "the session bus must not be connected before this test points it at nothing";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parvela-session-bus", 1);
    AppLanguage::set(QStringLiteral("de"));
    // Without an injected sender the request takes its regular route to the desktop.
    QMessageBox* alert = CleanupCompletionPresenter::requestRestart();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().startsWith(
        "Bitte starte den Mac über das Apple-Menü neu. Der Sitzungsbus der Arbeitsumgebung ist nicht erreichbar"))
        << alert->informativeText().toStdString();
    alert->close();
}

TEST_F(CompletionPresenterTest, DeliveredRestartRequestShowsNothing)
{
    int attempts = 0;
    // A sender that returns without throwing counts as delivered, and the result is then null.
    EXPECT_EQ(CleanupCompletionPresenter::requestRestart([&](const SystemRestart::Event&) { ++attempts; }), nullptr);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(visibleAlerts(), 0);
}

} // namespace

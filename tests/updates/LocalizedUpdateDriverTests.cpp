/*
 * Takes the update dialog through its stages and checks texts, buttons, sizes and the replies it
 * hands back. A test calls a show method with a callback, inspects the current panel through the
 * driver, then presses a button, sends a key or closes the window and looks at what the callback
 * recorded. The driver has one current panel: a new one replaces it and drops its actions, and
 * after an answer or a dismissal window() is null. Pointers to buttons must therefore be fetched
 * again after each show call. Language and settings outlive a test, so the fixture resets them.
 */
#include "updates/LocalizedUpdateDriver.h"
#include "updates/PanelHelpers.h"
#include "updates/ReleaseNotesView.h"

#include "support/TempDir.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSettings>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Runs the driver alone, without a controller or a feed, so each stage can be entered directly and
// in any order.
class LocalizedUpdateDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        useLanguage("en");
    }
    // Built before SetUp() selects English, so its panels must take their texts when they are
    // shown, not when the driver is made. The version and build are passed in and need no bundle.
    LocalizedUpdateDriver driver{nullptr, QStringLiteral("2.3"), QStringLiteral("41")};
};

// Offers 2.4 (42) against the installed 2.3 (41). A critical update loses the skip button, and an
// information-only one gets a first button that opens infoURL. The .invalid domain is reserved and
// never resolves.
UpdateItem update(bool critical, bool informationOnly = false)
{
    UpdateItem item;
    item.build = QStringLiteral("42");
    item.displayVersion = QStringLiteral("2.4");
    item.critical = critical;
    item.informationOnly = informationOnly;
    item.infoURL = QUrl(QStringLiteral("https://example.invalid/info"));
    return item;
}

UpdateError reasonError(QVariant reason)
{
    // Starts from a complete "not found" error, then replaces its reason. An invalid QVariant
    // empties userInfo, which stands for an error that carries no reason at all.
    UpdateError error = UpdateError::notFound(UpdateError::noReason, QStringLiteral("none"));
    if (reason.isValid())
        error.userInfo[QLatin1String(UpdateError::reasonKey)] = reason;
    else
        error.userInfo.clear();
    return error;
}

} // namespace

TEST_F(LocalizedUpdateDriverTest, ButtonRowStacksThreeOrMoreButtonsAndReturnPressesTheFirst)
{
    std::vector<UpdateChoice> replies;
    // This panel is never answered: the next one replaces it, and the single reply at the end
    // shows that being replaced sends none.
    driver.showUpdateFound(update(true), [&](UpdateChoice c) { replies.push_back(c); });
    auto buttons = panelButtons(driver);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(driver.buttonTitles(), (QStringList{QStringLiteral("Install"), QStringLiteral("Remind me later")}));
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y());   // side by side
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    EXPECT_TRUE(buttons[0]->isDefault());
    EXPECT_FALSE(buttons[1]->isDefault());

    driver.showUpdateFound(update(false), [&](UpdateChoice c) { replies.push_back(c); });
    // The earlier pointers belong to the replaced panel.
    buttons = panelButtons(driver);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(driver.buttonTitles().last(), QStringLiteral("Skip version"));
    // Two buttons fit beside each other; with three they share one x and follow each other
    // downwards.
    EXPECT_EQ(buttons[0]->x(), buttons[1]->x());   // stacked
    EXPECT_LT(buttons[0]->y(), buttons[1]->y());
    EXPECT_LT(buttons[1]->y(), buttons[2]->y());

    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent() delivers at once, so the reply is already recorded on the next line.
    QApplication::sendEvent(driver.window(), &returnKey);
    EXPECT_EQ(replies, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(driver.window(), nullptr);
}

TEST_F(LocalizedUpdateDriverTest, CancelIsTheDefaultOfTheCheckingAndDownloadingPanels)
{
    int cancelled = 0;
    driver.showCheckStarted([&] { ++cancelled; });
    EXPECT_EQ(driver.heading(), QStringLiteral("Checking for updates…"));
    EXPECT_EQ(driver.message(), QStringLiteral("parVELA"));
    ASSERT_NE(driver.progress(), nullptr);
    // Qt shows a bar whose minimum and maximum are both 0 as busy, without a percentage.
    EXPECT_EQ(driver.progress()->maximum(), 0);   // indeterminate
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return presses the default button. The event lives on the stack and can be sent again below,
    // because sendEvent() does not take ownership.
    QApplication::sendEvent(driver.window(), &returnKey);
    EXPECT_EQ(cancelled, 1);

    driver.showDownloadStarted([&] { ++cancelled; });
    EXPECT_EQ(driver.heading(), QStringLiteral("Downloading update…"));
    QApplication::sendEvent(driver.window(), &returnKey);
    EXPECT_EQ(cancelled, 2);
}

TEST_F(LocalizedUpdateDriverTest, CloseButtonRunsTheCloseActionOnceAfterThePanelIsGone)
{
    std::vector<UpdateChoice> replies;
    driver.showUpdateFound(update(false), [&](UpdateChoice c) { replies.push_back(c); });
    // Kept to look at the panel after closing. The driver forgets it at once, but the object must
    // live on until its deferred deletion, or isVisible() below would read freed memory.
    UpdatePanel* panel = driver.window();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->close());
    EXPECT_EQ(driver.window(), nullptr);
    EXPECT_FALSE(panel->isVisible());

    driver.showReadyToInstall([&](UpdateChoice c) { replies.push_back(c); });
    EXPECT_EQ(driver.buttonTitles(), (QStringList{QStringLiteral("Install and relaunch"), QStringLiteral("Cancel")}));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(driver.window(), &escape);   // Escape is the close button
    // Closing means something different for each panel: an offer is put off with dismiss, while
    // the ready panel answers skip.
    EXPECT_EQ(replies, (std::vector<UpdateChoice>{UpdateChoice::dismiss, UpdateChoice::skip}));

    driver.showExtractionStarted();   // no close action: closing only removes the panel
    ASSERT_NE(driver.window(), nullptr);
    driver.window()->close();
    EXPECT_EQ(driver.window(), nullptr);
    EXPECT_EQ(replies.size(), 2u);
}

TEST_F(LocalizedUpdateDriverTest, AReplacedPanelCannotRunItsActions)
{
    int first = 0, second = 0;
    // Both the button and the close action count into first, so either of them running after the
    // replacement would show.
    driver.present(QStringLiteral("A"), QStringLiteral("a"), {{QStringLiteral("One"), [&] { ++first; }}}, [&] { ++first; },
                   false, false);
    const auto oldButtons = panelButtons(driver);
    driver.present(QStringLiteral("B"), QStringLiteral("b"), {{QStringLiteral("Two"), [&] { ++second; }}}, nullptr, false,
                   false);
    oldButtons[0]->click();   // still alive until deleted later; its index now names the new action
    // With one button only index 0 is valid; -1 and 1 must be ignored, not read outside the list.
    driver.choose(-1);
    driver.choose(1);
    EXPECT_EQ(first, 0);
    // second ends at 1 whether the old button's click has already run the new action or this call
    // does, because running an action clears the list.
    driver.choose(0);
    EXPECT_EQ(second, 1);
    driver.choose(0);   // the actions were cleared when the panel went
    EXPECT_EQ(second, 1);
    EXPECT_EQ(driver.heading(), QStringLiteral("B"));   // kept after dismissing
}

TEST_F(LocalizedUpdateDriverTest, PanelIs420WideAndGrowsWithItsMessageButNeverBelow150)
{
    // Without buttons and with one letter of text the content needs less than the minimum, so the
    // height is exactly 150.
    driver.present(QStringLiteral("Short"), QStringLiteral("x"), {}, nullptr, false, false);
    EXPECT_EQ(driver.window()->width(), 420);
    EXPECT_EQ(driver.window()->height(), 150);
    // 27 characters repeated 40 times make 1080, far more than one line of a 420 wide panel. The
    // button has no action of its own.
    driver.present(QStringLiteral("Long"), QString(QStringLiteral("A long message that wraps. ")).repeated(40), {{QStringLiteral("OK"), nullptr}},
                   nullptr, true, false);
    EXPECT_EQ(driver.window()->width(), 420);
    EXPECT_GT(driver.window()->height(), 300);
    driver.showUpdateFound(update(false), [](UpdateChoice) {});
    // 210 is the height of the release notes area, which an offer adds to its text and buttons.
    EXPECT_GT(driver.window()->height(), 210 + 48);
    EXPECT_EQ(driver.window()->windowTitle(), QStringLiteral("parVELA"));
}

TEST_F(LocalizedUpdateDriverTest, DownloadProgressFollowsExpectedAndReceivedBytes)
{
    driver.showDownloadStarted([] {});
    // The bytes may arrive before the length is known. They must be kept, since 40 of 100 is shown
    // as soon as the length comes.
    driver.showBytesReceived(40);
    EXPECT_EQ(driver.progress()->maximum(), 0) << "no expected length: stays indeterminate";
    driver.showExpectedLength(100);
    // Compares the ratio only, so the bar may use any range it likes.
    EXPECT_EQ(driver.progress()->value() * 100 / driver.progress()->maximum(), 40);
    // The argument is the size of one piece and not a running total: 40 + 110 = 150.
    driver.showBytesReceived(110);
    EXPECT_EQ(driver.received(), 150u);
    EXPECT_EQ(driver.progress()->value(), driver.progress()->maximum()) << "150 of 100 shows full, not more";

    // A second download must not go on counting from the first one's 150 of 100.
    driver.showDownloadStarted([] {});
    EXPECT_EQ(driver.expected(), 0u);
    EXPECT_EQ(driver.received(), 0u);

    driver.showExtractionStarted();
    EXPECT_EQ(driver.heading(), QStringLiteral("Preparing update…"));
    EXPECT_TRUE(driver.buttonTitles().isEmpty());
    // Fractions outside 0 to 1 are clamped: -1 shows empty and 7 shows full.
    for (const auto& [fraction, shown] : std::vector<std::pair<double, double>>{{0.25, 0.25}, {-1, 0}, {7, 1}}) {
        driver.showExtractionProgress(fraction);
        EXPECT_DOUBLE_EQ(double(driver.progress()->value()) / driver.progress()->maximum(), shown) << fraction;
    }
    driver.dismiss();
    driver.showExtractionProgress(0.5);   // no panel, no bar: nothing happens
    driver.showBytesReceived(1);
}

TEST_F(LocalizedUpdateDriverTest, NoUpdatePanelFollowsTheReasonCode)
{
    // A null message means that only the heading is checked.
    struct Case { QVariant reason; const char* heading; const char* message; };
    // Reasons 1, 2, 3 and 0 have texts of their own, and 5 shares its heading with 3. An unknown
    // number, a missing reason and a text that is no number all fall back to the heading of 0, so
    // an odd error still gets a sensible panel.
    const Case cases[] = {
        {1, "You’re up to date!", "The current version is parVELA 2.3 (Build 41). You’re already using it, so there’s nothing to update."},
        {2, "You’re up to date!", "You’re using parVELA 2.3 (Build 41). Your version is already newer than the one currently offered. There’s nothing to update."},
        {3, "No compatible update", "You’re using parVELA 2.3 (Build 41). Unfortunately, the available update isn’t compatible with this Mac or its macOS version."},
        {5, "No compatible update", nullptr},
        {0, "No new update", "You’re using parVELA 2.3 (Build 41). There’s currently no newer update available for your Mac."},
        {-4, "No new update", nullptr},
        {QVariant(), "No new update", nullptr},
        {QStringLiteral("soon"), "No new update", nullptr},
    };
    for (const Case& c : cases) {
        int acknowledged = 0;
        driver.showNoUpdate(reasonError(c.reason), [&] { ++acknowledged; });
        EXPECT_EQ(driver.heading(), QString::fromUtf8(c.heading)) << c.reason.toString().toStdString();
        if (c.message) {
            EXPECT_EQ(driver.message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(driver.buttonTitles(), QStringList{QStringLiteral("OK")});
        // Closing the window counts as acknowledging, exactly once. If it did not, the caller
        // would wait for a reply that never comes.
        driver.window()->close();
        EXPECT_EQ(acknowledged, 1);
    }
}

TEST_F(LocalizedUpdateDriverTest, ErrorPanelChoosesItsMessageByDomainThenCode)
{
    struct Case { QString domain; int code; const char* message; };
    // The domain is looked at first: 3001 from the program's own domain means a running operation,
    // while the same number from another domain means a failed verification. A code without a text
    // of its own, here 2002, gets the general message.
    const Case cases[] = {
        {QStringLiteral("Brindlewerk.Update"), 1, "Please finish the current operation, then check for updates again."},
        {QStringLiteral("Brindlewerk.Update"), 3001, "Please finish the current operation, then check for updates again."},
        {QStringLiteral("Other"), 3001, "The update could not be securely verified and was not installed. Please try again later."},
        {QStringLiteral("Other"), 3002, "The update could not be securely verified and was not installed. Please try again later."},
        {QStringLiteral("Other"), 1003, "Please quit the app, drag it to Applications in Finder, then launch it from there."},
        {QStringLiteral("Other"), 2002, "The update could not be completed. Please check your connection and installation in Applications, then try again."},
    };
    for (const Case& c : cases) {
        // The technical description "detail" must not reach the user, so the message is compared
        // in full.
        driver.showError(UpdateError{c.domain, c.code, QStringLiteral("detail"), {}}, [] {});
        EXPECT_EQ(driver.heading(), QStringLiteral("Unable to update"));
        EXPECT_EQ(driver.message(), QString::fromUtf8(c.message)) << c.code;
    }
    useLanguage("de");
    driver.showError(UpdateError{QStringLiteral("Brindlewerk.Update"), 1, {}, {}}, [] {});
    EXPECT_EQ(driver.heading(), QStringLiteral("Aktualisierung nicht möglich"));
    EXPECT_EQ(driver.message(), QStringLiteral("Bitte den laufenden Vorgang abschließen und danach erneut nach Updates suchen."));
}

TEST_F(LocalizedUpdateDriverTest, OfferButtonsAndTheirRepliesInBothLanguages)
{
    std::vector<UpdateChoice> replies;
    std::vector<QUrl> opened;
    // Replaces the opener with a recorder, so the test starts no browser and can check the
    // address.
    driver.openURL = [&](const QUrl& url) { opened.push_back(url); };
    useLanguage("de");
    driver.showUpdateFound(update(false, true), [&](UpdateChoice c) { replies.push_back(c); });
    EXPECT_EQ(driver.heading(), QStringLiteral("Ein Update ist verfügbar"));
    EXPECT_EQ(driver.message(), QStringLiteral("parVELA · Version 2.4"));
    EXPECT_EQ(driver.buttonTitles(), (QStringList{QStringLiteral("Weitere Informationen"), QStringLiteral("Später erinnern"),
                                                  QStringLiteral("Version überspringen")}));
    // Opening the information page also answers the offer with dismiss, so the same version may be
    // offered again.
    pressButton(driver, 0);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.invalid/info"))});
    driver.showUpdateFound(update(false), [&](UpdateChoice c) { replies.push_back(c); });
    pressButton(driver, 2);
    driver.showUpdateFound(update(false), [&](UpdateChoice c) { replies.push_back(c); });
    pressButton(driver, 1);
    // In order: the information button, then index 2 (skip), then index 1 (remind later).
    EXPECT_EQ(replies, (std::vector<UpdateChoice>{UpdateChoice::dismiss, UpdateChoice::skip, UpdateChoice::dismiss}));

    std::vector<UpdatePermission> answers;
    driver.askPermission([&](UpdatePermission p) { answers.push_back(p); });
    EXPECT_EQ(driver.heading(), QStringLiteral("Automatisch nach Updates suchen?"));
    pressButton(driver, 0);
    driver.askPermission([&](UpdatePermission p) { answers.push_back(p); });
    // Closing the question is taken as a no: automatic checks need a clear yes.
    driver.window()->close();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].automaticChecks);
    EXPECT_FALSE(answers[1].automaticChecks);
    // Neither answer may agree to sending a system profile, because the panel does not ask about
    // it.
    EXPECT_FALSE(answers[0].sendSystemProfile || answers[1].sendSystemProfile);

    int retries = 0;
    // With false the app is still running, so the panel offers a button that tries to quit it
    // again. With true there is nothing left to press.
    driver.showInstalling(false, [&] { ++retries; });
    EXPECT_EQ(driver.buttonTitles(), QStringList{QStringLiteral("App beenden und fortfahren")});
    pressButton(driver, 0);
    EXPECT_EQ(retries, 1);
    driver.showInstalling(true, [&] { ++retries; });
    EXPECT_TRUE(driver.buttonTitles().isEmpty());
}

TEST_F(LocalizedUpdateDriverTest, ReleaseNotesShowWithoutFetchingAnything)
{
    driver.showUpdateFound(update(false), [](UpdateChoice) {});
    ASSERT_NE(driver.notes(), nullptr);
    EXPECT_EQ(driver.notes()->height(), 210);
    TempDir dir;
    // The file really exists, so an empty resource further down means that the view declined to
    // load it, not that it was missing.
    writeFile(dir / "secret.png", "local secret");
    const QUrl local = QUrl::fromLocalFile(QString::fromStdString((dir / "secret.png").string()));
    // The literal is split before the e because a hex escape takes every hex digit that follows:
    // \x9fe would be one oversized character. The bytes spell "Grüße" in UTF-8, and no encoding is
    // named in the call.
    driver.showReleaseNotes(QByteArray("<h1>News</h1><p>Gr\xc3\xbc\xc3\x9f" "e</p><img src=\"") + local.toEncoded() +
                                "\"><script>x()</script>",
                            {}, {}, QUrl(QStringLiteral("http://127.0.0.1:1/notes.html")));
    EXPECT_TRUE(driver.notes()->toPlainText().contains(QStringLiteral("Grüße")));
    EXPECT_FALSE(driver.notes()->toPlainText().contains(QStringLiteral("x()")));
    // Asks the document directly, as the layout would for the img tag.
    EXPECT_TRUE(driver.notes()->document()->resource(QTextDocument::ImageResource, local).toByteArray().isEmpty());

    driver.showReleaseNotesFailed(UpdateError{});
    EXPECT_EQ(driver.notes()->toPlainText(), QStringLiteral("The release notes could not be loaded."));

    // Notes carried by the item appear as soon as the offer is shown, without a call to
    // showReleaseNotes().
    UpdateItem embedded = update(false);
    embedded.embeddedNotes = QStringLiteral("<p>Embedded <b>notes</b></p>");
    driver.showUpdateFound(embedded, [](UpdateChoice) {});
    EXPECT_EQ(driver.notes()->toPlainText(), QStringLiteral("Embedded notes"));
    driver.showCheckStarted([] {});
    // The checking panel has no notes area, so late results of a notes download find nothing to
    // fill.
    EXPECT_EQ(driver.notes(), nullptr);
    driver.showReleaseNotesFailed(UpdateError{});   // no notes area: nothing happens
}

TEST_F(LocalizedUpdateDriverTest, MissingVersionKeysShowAsQuestionMarks)
{
    LocalizedUpdateDriver bare;   // the test program runs outside any bundle
    EXPECT_EQ(bare.installedDescription(), QStringLiteral("parVELA ? (Build ?)"));
    // The placeholder must also reach the sentences built from the version, not only the
    // description itself.
    bare.showNoUpdate(reasonError(1), [] {});
    EXPECT_TRUE(bare.message().contains(QStringLiteral("parVELA ? (Build ?)")));
}

TEST_F(LocalizedUpdateDriverTest, InstalledCallbackAndDismissCloseWithoutRunningActions)
{
    int ran = 0, acknowledged = 0;
    driver.showReadyToInstall([&](UpdateChoice) { ++ran; });
    // Replies at once and shows no panel of its own. The ready panel that was open goes without
    // its action being run.
    driver.showInstalled(true, [&] { ++acknowledged; });
    EXPECT_EQ(driver.window(), nullptr);
    EXPECT_EQ(acknowledged, 1);
    driver.showReadyToInstall([&](UpdateChoice) { ++ran; });
    driver.dismiss();
    EXPECT_EQ(driver.window(), nullptr);
    // Neither showInstalled() nor dismiss() may be taken for a choice of the user, unlike closing
    // the window, which does reply.
    EXPECT_EQ(ran, 0);
    driver.bringToFront();   // nothing to bring: no crash
}

// Every panel of an update's flow, as users see it, in both languages.
TEST_F(LocalizedUpdateDriverTest, RendersEveryPanelInBothLanguages)
{
    // The panels are shown in the order of a real update and left unanswered; each one simply
    // replaces the one before.
    for (const char* language : {"de", "en"}) {
        useLanguage(language);
        driver.askPermission([](UpdatePermission) {});
        EXPECT_TRUE(savePanel(driver, "01-permission"));
        driver.showCheckStarted([] {});
        EXPECT_TRUE(savePanel(driver, "02-checking"));
        UpdateItem item = update(false);
        item.embeddedNotes = QStringLiteral("<h3>parVELA 2.4</h3><ul><li>Faster scans</li><li>Clearer reports</li></ul>");
        driver.showUpdateFound(item, [](UpdateChoice) {});
        EXPECT_TRUE(savePanel(driver, "03-update-found"));
        driver.showUpdateFound(update(true), [](UpdateChoice) {});
        // Applies to the offer opened just before, so the saved panel shows the failure text in
        // its notes area.
        driver.showReleaseNotesFailed(UpdateError{});
        EXPECT_TRUE(savePanel(driver, "04-update-found-critical-notes-failed"));
        driver.showUpdateFound(update(false, true), [](UpdateChoice) {});
        EXPECT_TRUE(savePanel(driver, "05-information-only"));
        // One reason for each of the four different texts.
        for (int reason : {1, 2, 3, 0}) {
            driver.showNoUpdate(reasonError(reason), [] {});
            EXPECT_TRUE(savePanel(driver, "06-no-update-reason-" + std::to_string(reason)));
        }
        // One error for each message: operation running, failed verification, wrong folder and the
        // general one.
        for (const auto& [domain, code] : std::vector<std::pair<QString, int>>{
                 {QStringLiteral("Brindlewerk.Update"), 1}, {QStringLiteral("E"), 3001}, {QStringLiteral("E"), 1003}, {QStringLiteral("E"), 2002}}) {
            driver.showError(UpdateError{domain, code, {}, {}}, [] {});
            EXPECT_TRUE(savePanel(driver, "07-error-" + std::to_string(code)));
        }
        driver.showDownloadStarted([] {});
        driver.showExpectedLength(1000);
        // 420 of 1000 bytes leaves the bar at 42 percent, so the saved panel shows it partly
        // filled.
        driver.showBytesReceived(420);
        EXPECT_TRUE(savePanel(driver, "08-downloading"));
        driver.showExtractionStarted();
        driver.showExtractionProgress(0.7);
        EXPECT_TRUE(savePanel(driver, "09-preparing"));
        driver.showReadyToInstall([](UpdateChoice) {});
        EXPECT_TRUE(savePanel(driver, "10-ready"));
        driver.showInstalling(false, [] {});
        EXPECT_TRUE(savePanel(driver, "11-installing-waiting"));
        driver.showInstalling(true, [] {});
        EXPECT_TRUE(savePanel(driver, "12-installing"));
        // The next language starts without a panel left over from this one.
        driver.dismiss();
    }
}

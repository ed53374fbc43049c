// Update panels as part of the window: they re-word themselves when the interface language changes,
// belong to the main window, are drawn in the window's dark look, and a check that could not reach
// the server does not speak of an update that could not be completed.
#include "updates/LocalizedUpdateDriver.h"
#include "updates/PanelHelpers.h"
#include "updates/ReleaseNotesView.h"

#include "look/GlassStyle.h"
#include "look/GreenActionStyle.h"
#include "look/ParvelaPopupFrame.h"
#include "look/StandardControlStyle.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own driver
// and no open panel. The text helpers read the real widgets instead of the driver's stored
// wording, which lets a test tell whether a language change reached the screen.
class PanelBelongingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the stored settings first and chooses the language second, so that clearing
        // cannot undo the choice. Tests therefore begin in German, whatever an earlier test
        // stored.
        QSettings().clear();
        useLanguage("de");
    }
    void TearDown() override
    {
        // Several tests end with a panel still open, so it is dismissed here before the driver is
        // destroyed.
        driver.dismiss();
    }

    // The texts the panel's labels show, top to bottom.
    QStringList labelTexts() const
    {
        QStringList texts;
        // Needs an open panel, because window() is dereferenced without a check. The search is
        // recursive, so labels inside nested widgets are found as well.
        for (QLabel* label : driver.window()->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }

    QStringList buttonTexts() const
    {
        QStringList texts;
        // panelButtons sorts by tag, so the texts come in answer order, and the list is empty when
        // no panel is open.
        for (QPushButton* button : panelButtons(driver))
            texts << button->text();
        return texts;
    }

    // The version and build given here reappear in composed messages, as in "parVELA 2.3 (Build
    // 41)".
    LocalizedUpdateDriver driver{nullptr, QStringLiteral("2.3"), QStringLiteral("41")};
};

TEST_F(PanelBelongingTest, AnOpenPanelRewordsItselfWhenTheLanguageChanges)
{
    std::vector<UpdatePermission> answers;
    // Collecting the answers in a list checks their number as well as their value: a second call
    // after the re-wording would show up as size 2.
    driver.askPermission([&](UpdatePermission answer) { answers.push_back(answer); });
    ASSERT_NE(driver.window(), nullptr);
    EXPECT_TRUE(labelTexts().contains("Automatisch nach Updates suchen?"));
    EXPECT_EQ(buttonTexts(), (QStringList{"Erlauben", "Nicht jetzt"}));
    // Kept to compare identities after the switch: a panel that was closed and rebuilt would have
    // the right words but be another object.
    UpdatePanel* panel = driver.window();

    useLanguage("en");
    ASSERT_EQ(driver.window(), panel) << "the same panel, re-worded in place";
    EXPECT_EQ(driver.heading(), "Check for updates automatically?");
    EXPECT_EQ(driver.message(), "You still choose when to install an update.");
    EXPECT_TRUE(labelTexts().contains("Check for updates automatically?"));
    EXPECT_TRUE(labelTexts().contains("You still choose when to install an update."));
    // The German heading must be gone, which shows that the label was re-worded and not joined by
    // a second one.
    EXPECT_FALSE(labelTexts().contains("Automatisch nach Updates suchen?"));
    // buttonTexts reads the buttons on screen and buttonTitles asks the driver, so the two checks
    // together show that both sides changed.
    EXPECT_EQ(buttonTexts(), (QStringList{"Allow", "Not now"}));
    EXPECT_EQ(driver.buttonTitles(), (QStringList{"Allow", "Not now"}));

    pressButton(driver, 0);   // the buttons keep their answers
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].automaticChecks);
}

TEST_F(PanelBelongingTest, ComposedMessagesAndTheNotesNoticeAreRewordedToo)
{
    // This message is composed from the driver's version and build, so a language change has to
    // build the whole sentence again with the same values.
    UpdateError upToDate = UpdateError::notFound(UpdateError::onLatestVersion, QStringLiteral("latest"));
    driver.showNoUpdate(upToDate, [] {});
    EXPECT_EQ(driver.message(), "Die aktuelle Version ist parVELA 2.3 (Build 41). Du verwendest sie bereits – ein Update ist nicht nötig.");
    useLanguage("en");
    EXPECT_EQ(driver.heading(), "You’re up to date!");
    EXPECT_EQ(driver.message(), "The current version is parVELA 2.3 (Build 41). You’re already using it, so there’s nothing to update.");

    UpdateItem item;
    item.displayVersion = QStringLiteral("2.4");
    // Opened while English is active, so the later switch to German covers the opposite direction
    // from the first half of the test.
    driver.showUpdateFound(item, [](UpdateChoice) {});
    // The failure arrives after the panel is open and replaces nothing but the notes. The notice
    // must follow the language just like the labels and buttons do.
    driver.showReleaseNotesFailed(UpdateError{});
    ASSERT_NE(driver.notes(), nullptr);
    EXPECT_TRUE(driver.notes()->toPlainText().contains("The release notes could not be loaded."));
    useLanguage("de");
    EXPECT_TRUE(driver.notes()->toPlainText().contains("Die Versionshinweise konnten nicht geladen werden."));
    EXPECT_EQ(buttonTexts(), (QStringList{"Installieren", "Später erinnern", "Version überspringen"}));
}

TEST_F(PanelBelongingTest, ALongerWordingGrowsThePanel)
{
    driver.showError(UpdateError{QStringLiteral("E"), 1, {}, {}}, [] {});
    const int before = driver.window()->height();
    // The words are passed as a function, so they can be asked for again after a language change.
    // driver.text picks its first argument in German and its second in English: the message grows
    // from the single letter "x" to 30 times 27 characters, 810 in all.
    driver.present([&] {
        return LocalizedUpdateDriver::PanelWords{driver.text("Kurz", "Short"),
                                                 driver.text("x", QString("A long message that wraps. ").repeated(30)),
                                                 {QStringLiteral("OK")}};
    }, {nullptr}, nullptr, false, false);
    const int german = driver.window()->height();
    useLanguage("en");
    EXPECT_GT(driver.window()->height(), german) << "the English message needs more lines";
    // Even with a one-letter message the panel must keep a height of at least 150.
    EXPECT_GE(german, 150);
    (void)before;
}

TEST_F(PanelBelongingTest, PanelsBelongToTheMainWindow)
{
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    // Showing the window creates its native handle. Without it windowHandle() would be null and
    // the transient parent checks below would have nothing to compare with.
    mainWindow.show();

    // Asked before the window exists (the first launch's permission question), the panel joins it
    // once it is there, and stays on screen.
    driver.askPermission([](UpdatePermission) {});
    ASSERT_NE(driver.window(), nullptr);
    EXPECT_EQ(driver.window()->parentWidget(), nullptr);
    EXPECT_TRUE(driver.window()->isModal()) << "the question is answered before anything else";
    // Giving a QWidget a new parent hides it, and without window flags also turns it into an
    // embedded child. The checks that follow make sure the panel is still a separate, visible,
    // modal window after joining.
    driver.setMainWindow(&mainWindow);
    EXPECT_EQ(driver.window()->parentWidget(), &mainWindow);
    EXPECT_TRUE(driver.window()->isModal()) << "and stays so above the window it joined";
    EXPECT_TRUE(driver.window()->isWindow());
    EXPECT_TRUE(driver.window()->isVisible());
    ASSERT_NE(driver.window()->windowHandle(), nullptr);
    // The widget parent and the native transient parent are separate links in Qt. The second is
    // what tells the window system to keep the panel with its main window.
    EXPECT_EQ(driver.window()->windowHandle()->transientParent(), mainWindow.windowHandle());

    // Panels made later belong to it from the start.
    driver.showCheckStarted([] {});
    EXPECT_EQ(driver.window()->parentWidget(), &mainWindow);
    EXPECT_EQ(driver.window()->windowModality(), Qt::NonModal) << "the window stays usable";
    EXPECT_EQ(driver.window()->windowHandle()->transientParent(), mainWindow.windowHandle());
}

TEST_F(PanelBelongingTest, PanelsAreDrawnInTheWindowsLook)
{
    driver.showUpdateFound(UpdateItem{}, [](UpdateChoice) {});
    UpdatePanel* panel = driver.window();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->palette().color(QPalette::Window), GlassStyle::workPanelFill);
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_NE(panel->findChild<ParvelaPopupFrame*>(), nullptr) << "the mint contour";
    const auto buttons = panelButtons(driver);
    ASSERT_EQ(buttons.size(), 3u);
    // The buttons come sorted by tag, so index 0 is the default one. Styles are compared by
    // pointer, which means a button must use the shared instance itself and not an equal copy.
    EXPECT_EQ(buttons[0]->style(), GreenActionStyle::instance()) << "the default button is green";
    EXPECT_EQ(buttons[1]->style(), StandardControlStyle::instance());
    EXPECT_EQ(buttons[2]->style(), StandardControlStyle::instance());
    // Compares the family alone, so the label is free to use a size other than 18.
    EXPECT_EQ(panel->findChildren<QLabel*>().front()->font().family(), GlassStyle::systemFont(18).family());
}

// One case of the parameterised tests: the error code, held as int and cast back to
// UpdateError::Code where it is used, and the complete English message expected for it.
struct CheckFailure {
    int code;
    const char* english;
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which
// PanelBelongingTest already brings. SetUp still selects German, so the tests below choose their
// own language.
class CheckFailureTest : public PanelBelongingTest, public ::testing::WithParamInterface<CheckFailure> {};

TEST_P(CheckFailureTest, AFailedCheckSaysWhatFailed)
{
    useLanguage("en");
    int acknowledged = 0;
    // The "diagnostic" text travels with the error. Because the message is compared as a whole,
    // the test also fails if that text leaks into what the user reads.
    driver.showError(UpdateError::engine(UpdateError::Code(GetParam().code), QStringLiteral("diagnostic")),
                     [&] { ++acknowledged; });
    EXPECT_EQ(driver.heading(), "Unable to update");
    EXPECT_EQ(driver.message(), QString::fromUtf8(GetParam().english));
    pressButton(driver, 0);
    EXPECT_EQ(acknowledged, 1);
}

// The panel is as tall as its texts in either language: no line is cut at the top or bottom.
TEST_P(CheckFailureTest, TheWholeMessageShowsInBothLanguages)
{
    // The panel is dismissed at the end of each round, so both languages are measured on a panel
    // built in that language, not on a re-worded one.
    for (const char* language : {"de", "en"}) {
        useLanguage(language);
        driver.showError(UpdateError::engine(UpdateError::Code(GetParam().code), QStringLiteral("diagnostic")), [] {});
        QWidget* panel = driver.window();
        ASSERT_NE(panel, nullptr);
        panel->ensurePolished();
        // Pending layout events must run before measuring, otherwise the label heights could still
        // be those from before the layout.
        QCoreApplication::processEvents();
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            // Hidden labels take no space on screen, and a label without word wrap does not gain
            // lines when it is narrow.
            if (!label->isVisible() || !label->wordWrap())
                continue;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << language << ": " << label->text().toStdString();
            // A label's position is relative to its direct parent, so it is mapped to the panel
            // before asking whether it lies fully inside.
            const QRect inPanel(label->mapTo(panel, QPoint(0, 0)), label->size());
            EXPECT_TRUE(panel->rect().contains(inPanel)) << language << ": " << label->text().toStdString();
        }
        // The error code goes into the name and savePanel adds the language, so no case overwrites
        // another's picture.
        EXPECT_TRUE(savePanel(driver, "check-failure-" + std::to_string(GetParam().code)));
        driver.dismiss();
    }
}

// Five codes run through both parameterised tests, ten tests in total. Unreadable and
// misconfigured feeds share one wording that leaves out the advice to check the connection, since
// the connection is not what failed.
INSTANTIATE_TEST_SUITE_P(Codes, CheckFailureTest, ::testing::Values(
    CheckFailure{UpdateError::feedUnavailable,
                 "The update server could not be reached. Nothing was changed. Please check your connection and check for updates again later."},
    CheckFailure{UpdateError::feedInvalid,
                 "The update information could not be read. Nothing was changed. Please check for updates again later."},
    CheckFailure{UpdateError::configuration,
                 "The update information could not be read. Nothing was changed. Please check for updates again later."},
    // A download or installation that failed is still an update that could not be completed.
    CheckFailure{UpdateError::downloadFailed,
                 "The update could not be completed. Please check your connection and installation in Applications, then try again."},
    CheckFailure{UpdateError::installFailed,
                 "The update could not be completed. Please check your connection and installation in Applications, then try again."}));

} // namespace

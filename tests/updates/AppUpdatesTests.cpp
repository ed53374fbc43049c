// The controller's own rules, the update card and the menu command.
#include "lifecycle/OperationFlag.h"
#include "updates/AppUpdateCard.h"
#include "updates/AppUpdates.h"
#include "updates/CheckUpdatesMenu.h"
#include "updates/PanelHelpers.h"
#include "updates/UpdateFixtures.h"

#include "scan/PathPolicy.h"
#include "support/TempDir.h"
#include "updates/engine/UpdateSignature.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder, signing key and settings. The settings, the language and the
// operation flag reach beyond one controller, so what a test changes there must be reset or
// released.
class AppUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        // A stored false counts as an answer. Without it, a started controller would open the
        // permission question, and checks for "no window" would fail.
        QSettings().setValue(QStringLiteral("Updates/automaticChecks"), false);
        // Some tests end in German, and the language outlives them.
        useLanguage("en");
    }

    // A started controller for a bundle with version keys and a (never contacted) feed.
    std::unique_ptr<AppUpdates> startedUpdates(const std::string& extraPlist = {})
    {
        // The updater's entries in the property list are what let the controller start; the same
        // bundle without them fails to start. The bundle is written again at the same path on each
        // call.
        const fs::path bundle = makeBundle(dir.path(), "parVELA.app", "com.example.parvela.fixture", "2.3", "41", "",
                                           updaterPlistEntries(QStringLiteral("http://127.0.0.1:1/feed.xml"), key.publicKey()) + extraPlist);
        return std::make_unique<AppUpdates>(AppUpdates::Setup{bundle, {}, std::nullopt, std::nullopt});
    }

    // Outlives the controllers, which are locals of the test body and go before the fixture's
    // members.
    TempDir dir;
    TestSigningKey key;
};

} // namespace

// A plain folder is no reason to report an error: the updater object exists and can be asked, but
// no panel opens, not even on an explicit check().
TEST_F(AppUpdatesTest, OutsideAnAppBundleTheUpdaterIsCreatedButNeverStarted)
{
    const fs::path folder = dir / "parVELA";
    fs::create_directories(folder);
    AppUpdates updates(AppUpdates::Setup{folder, {}, std::nullopt, std::nullopt});
    EXPECT_FALSE(updates.updater().started());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.driver().window(), nullptr);
    updates.check();
    EXPECT_EQ(updates.driver().window(), nullptr);
}

// The name ends in .app, so a start is tried, but the property list lacks the updater's entries.
// The panel is already open when the constructor returns.
TEST_F(AppUpdatesTest, AStartFailureIsShownOnceAndTheProgramRunsOn)
{
    const fs::path bundle = makeBundle(dir.path(), "parVELA.app", "com.example.parvela.fixture", "2.3", "41", "");
    AppUpdates updates(AppUpdates::Setup{bundle, {}, std::nullopt, std::nullopt});
    EXPECT_FALSE(updates.updater().started());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(updates.driver().heading(), QStringLiteral("Unable to update"));
    EXPECT_EQ(updates.driver().buttonTitles(), QStringList{QStringLiteral("OK")});
    pressButton(updates.driver(), 0);
    EXPECT_EQ(updates.driver().window(), nullptr);
}

TEST_F(AppUpdatesTest, FirstStartAsksWhetherToCheckAutomatically)
{
    // Takes back the answer stored by SetUp, so this start is a first one.
    QSettings().remove(QStringLiteral("Updates/automaticChecks"));
    auto updates = startedUpdates();
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Check for updates automatically?"));
    pressButton(updates->driver(), 0);   // Allow
    EXPECT_TRUE(updates->automaticChecks());
    // The second controller reads the answer from the settings both share, though the first is
    // still alive.
    auto again = startedUpdates();
    EXPECT_EQ(again->driver().window(), nullptr) << "asked only once";
}

TEST_F(AppUpdatesTest, AutomaticChecksAnnounceTheChangeBeforeTheSettingChanges)
{
    auto updates = startedUpdates();
    std::vector<bool> seenBefore, seenAfter;
    // The handlers read the updater while the signal is being sent, which shows on which side of
    // the change each signal falls.
    QObject::connect(updates.get(), &AppUpdates::willChange, [&] { seenBefore.push_back(updates->updater().automaticallyChecks()); });
    QObject::connect(updates.get(), &AppUpdates::changed, [&] { seenAfter.push_back(updates->updater().automaticallyChecks()); });
    updates->setAutomaticChecks(true);
    // Comparing whole vectors also proves that each signal came exactly once.
    EXPECT_EQ(seenBefore, std::vector<bool>{false});
    EXPECT_EQ(seenAfter, std::vector<bool>{true});
    EXPECT_TRUE(QSettings().value(QStringLiteral("Updates/automaticChecks")).toBool()) << "the updater keeps the setting";
}

TEST_F(AppUpdatesTest, OperationInProgressIsPublishedOnlyWhenItChanges)
{
    auto updates = startedUpdates();
    int changes = 0;
    QObject::connect(updates.get(), &AppUpdates::changed, [&] { ++changes; });
    // Optionals let each hold be ended on its own with reset(). Holds name no controller; the
    // controller notices them by itself.
    std::optional<OperationFlag::Hold> scan, cleanup;
    scan.emplace();
    cleanup.emplace();
    EXPECT_TRUE(updates->operationInProgress());
    EXPECT_EQ(changes, 1) << "a second holder changes nothing";
    scan.reset();
    EXPECT_TRUE(updates->operationInProgress()) << "still held by the other";
    cleanup.reset();
    EXPECT_FALSE(updates->operationInProgress());
    // Holders go 0, 1, 2, 1, 0, and only the steps 0 to 1 and 1 to 0 are announced, hence 2.
    EXPECT_EQ(changes, 2);
}

// Code that knows only std::exception must still show users a translated sentence, so what()
// itself has to carry the text, encoded as UTF-8.
TEST_F(AppUpdatesTest, TheRefusalReadsTheSameThroughAGenericHandler)
{
    auto updates = startedUpdates();
    OperationFlag::Hold operation;
    try {
        updates->requireIdle();
        // Reached only if requireIdle() returns; while a hold exists it must throw.
        ADD_FAILURE() << "requireIdle accepted";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Please finish the current operation.");
    }
    useLanguage("de");
    try {
        updates->requireIdle();
        ADD_FAILURE() << "requireIdle accepted";
    } catch (const std::exception& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Bitte den laufenden Vorgang abschließen."));
    }
}

TEST_F(AppUpdatesTest, MenuCommandFollowsLanguageAndState)
{
    auto updates = startedUpdates();
    // Declared after the controller it points to, so it is destroyed first.
    CheckUpdatesMenu menu(nullptr, updates.get());
    EXPECT_EQ(menu.text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(menu.isEnabled());
    // The existing action must change its own text; nothing here builds it anew.
    useLanguage("de");
    EXPECT_EQ(menu.text(), QStringLiteral("Nach Updates suchen …"));
    OperationFlag::Hold operation;
    EXPECT_FALSE(menu.isEnabled());
    menu.trigger();   // disabled actions do nothing
    EXPECT_EQ(updates->driver().window(), nullptr);
    // Ends the hold before its scope does, so the same test can see the command come back.
    operation.release();
    EXPECT_TRUE(menu.isEnabled());
    menu.trigger();
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Updates werden gesucht …"));
    EXPECT_FALSE(menu.isEnabled()) << "no second check while one runs";
}

TEST_F(AppUpdatesTest, CardShowsVersionSettingButtonAndNoteInBothLanguages)
{
    auto updates = startedUpdates();
    // The folder startedUpdates() has just written, so that call has to come first.
    const fs::path bundle = dir / "parVELA.app";
    AppUpdateCard card(updates.get(), bundle);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Updates"));
    EXPECT_EQ(card.versionLabel()->text(), QStringLiteral("Installed: version 2.3 · Build 41"));
    EXPECT_EQ(card.automaticBox()->text(), QStringLiteral("Automatically check for updates"));
    EXPECT_EQ(card.checkButton()->text(), QStringLiteral("Check for Updates…"));
    EXPECT_EQ(card.noteLabel()->text(), QStringLiteral("You choose when to install an update."));

    // The same card must relabel itself, including the version line with its inserted numbers.
    useLanguage("de");
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Updates"));
    EXPECT_EQ(card.versionLabel()->text(), QStringLiteral("Installiert: Version 2.3 · Build 41"));
    EXPECT_EQ(card.automaticBox()->text(), QStringLiteral("Automatisch nach Updates suchen"));
    EXPECT_EQ(card.checkButton()->text(), QStringLiteral("Nach Updates suchen …"));
    EXPECT_EQ(card.noteLabel()->text(), QStringLiteral("Du entscheidest, wann ein Update installiert wird."));

    EXPECT_FALSE(card.automaticBox()->isChecked());
    // The setting travels both ways: a click changes the controller, and a change in the
    // controller redraws the box.
    card.automaticBox()->click();
    EXPECT_TRUE(updates->automaticChecks());
    EXPECT_TRUE(card.automaticBox()->isChecked());
    updates->setAutomaticChecks(false);
    EXPECT_FALSE(card.automaticBox()->isChecked()) << "redrawn from the controller";

    // The button obeys the same two conditions as the menu command: no operation held and no check
    // running.
    OperationFlag::Hold operation;
    EXPECT_FALSE(card.checkButton()->isEnabled());
    operation.release();
    EXPECT_TRUE(card.checkButton()->isEnabled());
    card.checkButton()->click();
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Updates werden gesucht …"));
    EXPECT_FALSE(card.checkButton()->isEnabled());
}

TEST_F(AppUpdatesTest, WithoutVersionKeysTheCardShowsDefaultsAndTheSettingStillChanges)
{
    const fs::path folder = dir / "plain";
    fs::create_directories(folder / "Contents");
    writeFile(folder / "Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>x</string></dict></plist>");
    AppUpdates updates(AppUpdates::Setup{folder, {}, std::nullopt, std::nullopt});   // never started
    AppUpdateCard card(&updates, folder);
    // The two fallbacks differ: the card fills in 1.0.0 and 10, while the driver shows question
    // marks for the same missing keys.
    EXPECT_EQ(card.versionLabel()->text(), QStringLiteral("Installed: version 1.0.0 · Build 10"));
    EXPECT_EQ(updates.driver().installedDescription(), QStringLiteral("parVELA ? (Build ?)"));
    EXPECT_FALSE(card.checkButton()->isEnabled());
    card.automaticBox()->click();
    EXPECT_TRUE(updates.automaticChecks()) << "toggling while no check is possible still changes the setting";
}

// Looks at the real bundle of this build instead of a fixture, so it needs neither temporary
// folder nor settings.
TEST(BuiltBundle, NamesAUsableUpdateFeedAndPublicKeyAndRequiresASignedFeed)
{
    const fs::path bundle = fs::path(PARVELA_BUILD_DIR) / "parVELA.app";
    if (!fs::exists(bundle / "Contents/Info.plist"))
        GTEST_SKIP() << "the program bundle is not part of this build";
    const PropertyList info = PathPolicy::bundleInfo(bundle);
    // A missing key becomes an empty URL without a scheme and fails the check below, instead of
    // throwing on an empty optional.
    const QUrl feed(QString::fromStdString(info.string("BWKUpdateFeedURL").value_or("")));
    EXPECT_EQ(feed.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(UpdateSignature::isPublicKey(QString::fromStdString(info.string("BWKUpdatePublicEDKey").value_or(""))));
    // Comparing with a filled optional makes a missing key fail just as false does.
    EXPECT_EQ(info.boolean("BWKUpdateRequireSignedFeed"), std::optional<bool>(true)) << "an unsigned feed is refused";
}

// The whole update flow through the real engine, the real panels and a feed served on 127.0.0.1.
#include "lifecycle/OperationFlag.h"
#include "updates/ReleaseNotesView.h"
#include "updates/UpdateFlowFixture.h"

#include <QProgressBar>

using namespace updateflow;
using namespace std::chrono_literals;

// Follows one update from the check to the relaunch, including two refused quits and a closed
// panel. The steps build on each other, so their order matters.
TEST_F(UpdateFlowTest, FindsDownloadsVerifiesInstallsAndRelaunches)
{
    publish({});
    auto updates = makeUpdates();
    ASSERT_TRUE(updates->updater().started());
    ASSERT_TRUE(updates->canCheck());

    updates->check();
    // There is no wait here: check() must show the panel before it returns.
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Checking for updates…"));
    EXPECT_FALSE(updates->canCheck());
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    EXPECT_EQ(updates->driver().message(), QStringLiteral("parVELA · Version 2.0"));
    // The notes are fetched separately and may arrive after the heading, so they need a wait of
    // their own.
    ASSERT_TRUE(waitUntil([&] { return updates->driver().notes() &&
                                       updates->driver().notes()->toPlainText().contains(QStringLiteral("Fixture notes")); }, 30s));
    savePanel(updates->driver(), "flow-1-update-found");

    pressButton(updates->driver(), 0);   // Install
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Downloading update…"));
    // Waiting for a maximum above 0 makes sure the bar has a real range; with 0 the comparison
    // below would mean nothing.
    ASSERT_TRUE(waitUntil([&] { return updates->driver().received() > 0 && updates->driver().progress() &&
                                       updates->driver().progress()->maximum() > 0; }, 30s));
    EXPECT_EQ(updates->driver().expected(), std::uint64_t(archiveSize));
    // Catches the download part-way, which works because the payload is large enough to arrive in
    // several steps.
    EXPECT_LT(updates->driver().progress()->value(), updates->driver().progress()->maximum());
    savePanel(updates->driver(), "flow-2-downloading");

    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("Ready to install")));
    // The bytes received must add up to the size that the feed announced.
    EXPECT_EQ(updates->driver().received(), std::uint64_t(archiveSize));
    EXPECT_EQ(installedBuild(), "10") << "nothing is replaced before the user agrees";

    pressButton(updates->driver(), 0);   // Install and relaunch; the quit rule refuses the first time
    // acceptQuit is still false, so the request is counted and refused, and the installed build
    // stays at 10.
    EXPECT_EQ(terminationRequests, 1);
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Installing update…"));
    EXPECT_EQ(updates->driver().buttonTitles(), QStringList{QStringLiteral("Quit app and continue")});
    EXPECT_EQ(installedBuild(), "10");
    savePanel(updates->driver(), "flow-3-installing-refused");
    pressButton(updates->driver(), 0);   // refused again: the panel stays and offers it once more
    EXPECT_EQ(terminationRequests, 2);
    EXPECT_EQ(updates->driver().buttonTitles(), QStringList{QStringLiteral("Quit app and continue")});
    updates->driver().window()->close();   // the close button only removes the panel …
    EXPECT_EQ(updates->driver().window(), nullptr);
    // An update waiting for the quit does not block a check once its panel is closed.
    EXPECT_TRUE(updates->canCheck());
    updates->check();                      // … and a check brings the waiting update back
    // The check does not start over with a search: it asks for the quit again, which makes this
    // the third request.
    EXPECT_EQ(terminationRequests, 3);
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Installing update…"));

    // From here on the fixture agrees to quit, so the fourth request goes through.
    acceptQuit = true;
    pressButton(updates->driver(), 0);   // Quit app and continue
    EXPECT_EQ(terminationRequests, 4);
    // Checked without a wait: the replacement must be finished when the button press returns.
    EXPECT_EQ(installedBuild(), "20");
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"}) << "staging and the old bundle are gone";
    // The shell creates the marker before echo writes to it, so waiting for its existence alone
    // could read an empty file. The exact text also shows that the old build did not run.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(marker) && readFile(marker) == "new\n"; }, 30s)) << "the new bundle was started";
    EXPECT_EQ(updates->driver().window(), nullptr);
    EXPECT_TRUE(updates->canCheck());

    // The next start reports the installed update once, without a panel.
    updates.reset();
    // The installed build is left in the settings for the next start. Creating the next object
    // takes it out again, so it is reported only once.
    EXPECT_EQ(QSettings().value(QStringLiteral("Updates/installedBuild")).toString(), QStringLiteral("20"));
    auto next = makeUpdates();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Updates/installedBuild")));
    EXPECT_EQ(next->driver().window(), nullptr);
}

// Each case is offered normally, because the feed itself is signed correctly, and must fail only
// after the download. Nothing on disk or in the settings may change.
TEST_F(UpdateFlowTest, RefusesArchivesThatDoNotVerifyOrHoldAnotherProgram)
{
    struct Case { const char* name; const char* rendering; Release release; };
    // The installed build is 10. In the third case the feed says 20 but the archive holds 9, which
    // would be a downgrade. In the fourth it holds 21, which is newer than 10 and still refused
    // because it is not the 20 that was offered.
    const Case cases[] = {
        {"tampered archive", "tampered", {"20", "2.0", identifier, true, "", ""}},
        {"another program", "identifier", {"20", "2.0", "com.example.intruder", false, "", ""}},
        // A genuine, signed old release whose feed entry was relabelled: the archive itself tells.
        {"older release offered as newer", "downgrade", {"20", "2.0", identifier, false, "", "9"}},
        {"build other than the feed's", "other-build", {"20", "2.0", identifier, false, "", "21"}},
    };
    for (const Case& c : cases) {
        // Settings last across the loop, so this makes the check for the entry below speak for the
        // current case alone.
        QSettings().remove(QStringLiteral("Updates/installedBuild"));
        publish(c.release);
        auto updates = makeUpdates();
        updates->check();
        ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available"))) << c.name;
        pressButton(updates->driver(), 0);
        ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("Unable to update"))) << c.name;
        // All four cases show the same text, so c.name is needed to tell which one failed.
        EXPECT_EQ(updates->driver().message(),
                  QStringLiteral("The update could not be securely verified and was not installed. Please try again later."))
            << c.name;
        savePanel(updates->driver(), std::string("flow-refused-") + c.rendering);
        EXPECT_EQ(installedBuild(), "10") << c.name;
        EXPECT_FALSE(QSettings().contains(QStringLiteral("Updates/installedBuild"))) << c.name;
        EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"}) << c.name;
        // The refusal must come before the program is asked to quit.
        EXPECT_EQ(terminationRequests, 0) << c.name;
        EXPECT_TRUE(updates->canCheck()) << c.name;
    }
}

// Each case ends without an offer, but for a different reason, and the panel has to name the right
// one.
TEST_F(UpdateFlowTest, AnswersWhyThereIsNoUpdate)
{
    struct Case { const char* name; QString items; const char* heading; const char* messageStart; };
    // No case reaches a download, so nothing is fetched from this address.
    const QString enclosure = QStringLiteral("<enclosure url=\"http://127.0.0.1:1/a\" pv:edSignature=\"c2ln\"/>");
    // Measured against installed build 10: 8 and 9 are older, 10 is equal, and 30 is newer but
    // needs system 99 while the fixture reports 12. In the first case arg replaces both places
    // marked %1 with the same enclosure.
    const Case cases[] = {
        {"only older builds", QStringLiteral("<item><pv:version>8</pv:version>%1</item><item><pv:version>9</pv:version>%1</item>").arg(enclosure),
         "You’re up to date!", "You’re using parVELA 1.0 (Build 10). Your version is already newer"},
        {"the same build", QStringLiteral("<item><pv:version>10</pv:version>%1</item>").arg(enclosure),
         "You’re up to date!", "The current version is parVELA 1.0 (Build 10)."},
        {"newer but not for this system",
         QStringLiteral("<item><pv:version>30</pv:version><pv:minimumSystemVersion>99</pv:minimumSystemVersion>%1</item>").arg(enclosure),
         "No compatible update", "You’re using parVELA 1.0 (Build 10). Unfortunately"},
        {"empty feed", QString(), "No new update", "You’re using parVELA 1.0 (Build 10). There’s currently"},
    };
    for (const Case& c : cases) {
        serveFeed(c.items);
        auto updates = makeUpdates();
        updates->check();
        ASSERT_TRUE(waitForHeading(*updates, QString::fromUtf8(c.heading))) << c.name;
        // Only the start is compared; the rest of the message is left open.
        EXPECT_TRUE(updates->driver().message().startsWith(QString::fromUtf8(c.messageStart)))
            << c.name << ": " << updates->driver().message().toStdString();
        EXPECT_FALSE(updates->canCheck()) << "the check lasts until acknowledged";
        // Acknowledging the result ends the check, and only then is another one allowed.
        pressButton(updates->driver(), 0);
        EXPECT_TRUE(updates->canCheck());
    }
}

TEST_F(UpdateFlowTest, AnUnreachableServerSaysSoWithoutSpeakingOfAnUpdate)
{
    // The feed address comes from the bundle's Info.plist, so the bundle has to be rebuilt with
    // the new address before the updates object is created.
    fs::remove_all(bundle);
    bundle = makeBundle(applications, "parVELA.app", identifier, "1.0", "10", "",
                        updaterPlistEntries(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(closedPort()), key.publicKey()));
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("Unable to update")));
    EXPECT_EQ(updates->driver().message(),
              QStringLiteral("The update server could not be reached. Nothing was changed. Please check your connection and check for updates again later."));
    savePanel(updates->driver(), "flow-unreachable");
    // Unlike a result such as "up to date", an error ends the check while its panel is still
    // showing.
    EXPECT_TRUE(updates->canCheck());

    // A scheduled check stays silent about the same failure.
    pressButton(updates->driver(), 0);
    // The same failure again, but without the user having asked, so no window may appear.
    updates->updater().checkInBackground();
    EXPECT_TRUE(waitUntil([&] { return updates->canCheck(); }, 30s));
    EXPECT_EQ(updates->driver().window(), nullptr);
}

// While an operation is held, a user's check does nothing visible, whereas a scheduled one
// explains itself and is made up for later. No request may reach the server until the operation
// ends.
TEST_F(UpdateFlowTest, NothingStartsWhileAScanOrCleanupRuns)
{
    // An empty feed, so the checks that do run later end without an offer.
    serveFeed(QString());
    auto updates = makeUpdates();
    OperationFlag::Hold operation;

    updates->check();
    EXPECT_EQ(updates->driver().window(), nullptr);
    EXPECT_TRUE(server.requests().isEmpty());

    try {
        // Reaching the line after this means that nothing was thrown, which is reported as a
        // failure.
        updates->requireIdle();
        ADD_FAILURE() << "requireIdle accepted";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.domain, QStringLiteral("Brindlewerk.Update"));
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.message, QStringLiteral("Please finish the current operation."));
    }
    // The text must follow the language in force when the error is raised. English is restored
    // afterwards because the expectations below are in English.
    useLanguage("de");
    try {
        updates->mayCheckForUpdates();
        ADD_FAILURE() << "the delegate allowed a check";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.message, QStringLiteral("Bitte den laufenden Vorgang abschließen."));
    }
    useLanguage("en");

    // The panel must be there when the call returns, as the assertion after it does not wait.
    updates->updater().checkInBackground();   // a scheduled check coming due
    ASSERT_NE(updates->driver().window(), nullptr);
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update"));
    EXPECT_EQ(updates->driver().message(), QStringLiteral("Please finish the current operation, then check for updates again."));
    savePanel(updates->driver(), "flow-refused-during-operation");
    pressButton(updates->driver(), 0);
    EXPECT_TRUE(server.requests().isEmpty());

    // The refused scheduled check runs as soon as the operation ends, once, and as a scheduled
    // check it stays silent about finding nothing.
    operation.release();
    // The count alone could be reached while the check is still running; canCheck shows that it
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return feedRequests() == 1 && updates->canCheck(); }, 30s));
    EXPECT_EQ(updates->driver().window(), nullptr);
    // The condition is never true, so this lets events run for a full second in which an unwanted
    // second check would show up.
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(feedRequests(), 1) << "once";
    // No check was refused during this short hold, so there is nothing to make up for and the
    // count stays at 1.
    OperationFlag::Hold().release();   // an operation that refused nothing is followed by no check
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(feedRequests(), 1);

    updates->check();
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Checking for updates…"));
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("No new update")));
    // One made-up check and one by the user.
    EXPECT_EQ(feedRequests(), 2);
}

// The operation begins only after the download, so the last button press has to test for it again.
// It must refuse before asking to quit, and the staging folder must be gone as well.
TEST_F(UpdateFlowTest, AnOperationStartedAfterTheOfferRefusesTheInstallation)
{
    publish({});
    auto updates = makeUpdates();
    ASSERT_TRUE(downloadOffered(*updates));
    OperationFlag::Hold operation;
    pressButton(updates->driver(), 0);
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update"));
    EXPECT_EQ(updates->driver().message(), QStringLiteral("Please finish the current operation, then check for updates again."));
    EXPECT_EQ(terminationRequests, 0);
    EXPECT_EQ(installedBuild(), "10");
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"});
}

TEST_F(UpdateFlowTest, SkippedVersionsAreNotOfferedByScheduledChecks)
{
    publish({});
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    pressButton(updates->driver(), 2);   // Skip version
    // The skip is remembered by build, not by version text: 20, not 2.0.
    EXPECT_EQ(updates->updater().skippedBuild(), QStringLiteral("20"));

    updates->updater().checkInBackground();
    // The user's check made the first request, so the scheduled one is the second. It sees the
    // same offer and has to keep quiet about it.
    ASSERT_TRUE(waitUntil([&] { return feedRequests() == 2 && updates->canCheck(); }, 30s));
    EXPECT_EQ(updates->driver().window(), nullptr);

    updates->check();   // the user's own check still offers it
    EXPECT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
}

TEST_F(UpdateFlowTest, ABundleInAFolderItCannotWriteCannotBeUpdatedFromHere)
{
    publish({});
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    // Root may write anywhere; a read-only bind is not available in a test, so the folder itself
    // goes away under the bundle's feet: the staging folder cannot be created next to it.
    const fs::path moved = dir / "elsewhere";
    // Moving the folder within the temporary directory leaves the bundle intact but takes away the
    // path where it was installed.
    fs::rename(applications, moved);
    pressButton(updates->driver(), 0);
    // No wait is needed: the staging folder is created during the button press, so the failure
    // shows at once and before any download.
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update"));
    EXPECT_EQ(updates->driver().message(),
              QStringLiteral("Please quit the app, drag it to Applications in Finder, then launch it from there."));
}

// Cancelling must remove the panel and the staging folder before the button press returns, and
// events arriving later must not bring anything back.
TEST_F(UpdateFlowTest, CancellingTheDownloadLeavesNothingBehind)
{
    publish({});
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    pressButton(updates->driver(), 0);
    ASSERT_EQ(updates->driver().heading(), QStringLiteral("Downloading update…"));
    // The bundle and the staging folder make two. Only the number is compared, because the listing
    // has no fixed order.
    EXPECT_EQ(applicationsFolder().size(), 2u) << "the staging folder sits next to the bundle";
    pressButton(updates->driver(), 0);   // Cancel
    EXPECT_EQ(updates->driver().window(), nullptr);
    EXPECT_TRUE(updates->canCheck());
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"});
    waitUntil([] { return false; }, 1s);   // late network events of the cancelled download change nothing
    EXPECT_EQ(updates->driver().window(), nullptr);
    EXPECT_EQ(installedBuild(), "10");
}

TEST_F(UpdateFlowTest, NotesThatCannotBeFetchedSayTheyCouldNotBeLoaded)
{
    // Publishes the archive first; the serveFeed call below then replaces only the feed, with one
    // whose notes page is not served.
    publish({});
    const QString enclosure = QStringLiteral("<enclosure url=\"%1\" pv:edSignature=\"c2ln\"/>")
                                  .arg(server.url(QStringLiteral("/parVELA.tar.gz")).toString());
    serveFeed(QStringLiteral("<item><pv:version>20</pv:version><pv:releaseNotesLink>%1</pv:releaseNotesLink>%2</item>")
                  .arg(server.url(QStringLiteral("/missing-notes.html")).toString(), enclosure));
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    // The failure shows inside the notes view, as text in place of the notes, and not as an error
    // panel.
    EXPECT_TRUE(waitUntil([&] { return updates->driver().notes() &&
                                       updates->driver().notes()->toPlainText() == QStringLiteral("The release notes could not be loaded."); }, 30s));
    EXPECT_EQ(updates->driver().buttonTitles().size(), 3) << "the rest of the panel stays usable";
}

// Whether a check is due depends on the stored time of the last one, so the settings are written
// before each object is created.
TEST_F(UpdateFlowTest, AutomaticChecksRunOnceADay)
{
    serveFeed(QString());
    QSettings().setValue(QStringLiteral("Updates/automaticChecks"), true);
    // 3600 seconds are one hour, well short of a day.
    QSettings().setValue(QStringLiteral("Updates/lastCheck"), QDateTime::currentDateTimeUtc().addSecs(-3600));
    {
        // The scope ends this object before the stored time changes, so only the next one can act
        // on the new value.
        auto updates = makeUpdates();
        waitUntil([] { return false; }, 1s);
        EXPECT_TRUE(server.requests().isEmpty()) << "checked an hour ago: not due";
    }
    // 25 * 3600 is 90,000 seconds, just past the 86,400 of a day, so a check is due at the start.
    QSettings().setValue(QStringLiteral("Updates/lastCheck"), QDateTime::currentDateTimeUtc().addSecs(-25 * 3600));
    auto updates = makeUpdates();
    ASSERT_TRUE(waitUntil([&] { return feedRequests() == 1 && updates->canCheck(); }, 30s));
    EXPECT_EQ(updates->driver().window(), nullptr) << "a scheduled check that finds nothing shows nothing";
    // The stored time was 25 hours old; a value under ten minutes shows that the check has renewed
    // it.
    EXPECT_LT(updates->updater().lastCheck().secsTo(QDateTime::currentDateTimeUtc()), 600);
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(feedRequests(), 1) << "the next one is a day away";

    updates->setAutomaticChecks(false);
    // Makes a check overdue again, so that only the switch can be what holds it back.
    QSettings().setValue(QStringLiteral("Updates/lastCheck"), QDateTime::currentDateTimeUtc().addSecs(-25 * 3600));
    auto off = makeUpdates();
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(feedRequests(), 1) << "switched off: no scheduled checks";
}

// Destroying the updates object in mid-download has to remove the staging folder, with no button
// pressed.
TEST_F(UpdateFlowTest, EndingTheProgramDuringADownloadCleansUp)
{
    publish({});
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    pressButton(updates->driver(), 0);
    // Waits for the first bytes so that the object is destroyed during the transfer and not before
    // it.
    ASSERT_TRUE(waitUntil([&] { return updates->driver().received() > 0; }, 30s));
    updates.reset();
    // Gives late network events time to arrive after the object is gone.
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"});
    EXPECT_EQ(installedBuild(), "10");
}

TEST_F(UpdateFlowTest, AnUpdateWaitingForTheQuitIsInstalledWhenTheProgramQuits)
{
    // Has the form of a staging folder's name and lies next to the bundle. It must exist before
    // the updates object is created, since that is when leftovers are removed.
    const fs::path leftover = applications / ".parVELA.app.update-A1b2C3";
    writeFile(leftover / "archive", "half a download from a crash");
    publish({});
    auto updates = makeUpdates();
    EXPECT_FALSE(fs::exists(leftover)) << "a leftover staging folder is removed at start";

    ASSERT_TRUE(downloadOffered(*updates));
    pressButton(updates->driver(), 0);   // refused: an operation keeps the program open
    ASSERT_EQ(terminationRequests, 1);
    // Closing the panel does not give up the update; it stays ready for the quit.
    updates->driver().window()->close();
    EXPECT_EQ(installedBuild(), "10");

    // Installs right here, with no further question, then starts the new bundle. The build and the
    // folder are checked without a wait, and only the start of the script needs one.
    updates->updater().applicationWillTerminate();   // the program quits later on its own
    EXPECT_EQ(installedBuild(), "20");
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"});
    EXPECT_TRUE(waitUntil([&] { return fs::exists(marker) && readFile(marker) == "new\n"; }, 30s));
}

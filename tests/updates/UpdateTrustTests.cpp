// What the update flow trusts: a signed feed, the build inside the archive, https addresses, and
// no update activity while a scan or cleanup runs — through the real engine and panels.
#include "lifecycle/OperationFlag.h"
#include "updates/ReleaseNotesView.h"
#include "updates/UpdateFlowFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace updateflow;
using namespace std::chrono_literals;

namespace {

const QString unverified =
    QStringLiteral("The update could not be securely verified and was not installed. Please try again later.");
const QString finishFirst = QStringLiteral("Please finish the current operation, then check for updates again.");

using UpdateTrustTest = UpdateFlowTest;

// One release the feed offers, with an archive that is never fetched.
QString offeredItem()
{
    // Build 20 is above the installed 10, so the item is offered whenever the feed is read at all;
    // the outcome then depends on the feed's signature alone.
    return QStringLiteral("<item><pv:version>20</pv:version>"
                          "<enclosure url=\"http://127.0.0.1:1/a.tar.gz\" pv:edSignature=\"c2ln\"/></item>");
}

} // namespace

TEST_F(UpdateTrustTest, TheFeedSignatureDecidesWhetherTheFeedIsRead)
{
    struct Case { const char* name; FeedSignature signature; std::optional<bool> required; bool offered; };
    // The setting only matters for a feed without a signature: "unsigned, optional" is read,
    // "unsigned, required" is not. A signature that is there but wrong is refused either way, as
    // "tampered feed, optional" shows. Leaving the setting out acts like true.
    const Case cases[] = {
        {"valid, required by default", FeedSignature::valid, std::nullopt, true},
        {"valid, required", FeedSignature::valid, true, true},
        {"valid, optional", FeedSignature::valid, false, true},
        {"unsigned, required by default", FeedSignature::none, std::nullopt, false},
        {"unsigned, required", FeedSignature::none, true, false},
        {"unsigned, optional", FeedSignature::none, false, true},
        {"tampered feed, required", FeedSignature::tamperedFeed, true, false},
        {"tampered feed, optional", FeedSignature::tamperedFeed, false, false},
        {"other key, required", FeedSignature::otherKey, true, false},
        {"other key, optional", FeedSignature::otherKey, false, false},
        {"not a signature, required", FeedSignature::garbage, true, false},
        {"not a signature, optional", FeedSignature::garbage, false, false},
    };
    for (const Case& c : cases) {
        // Feed address, key and signature setting are part of the bundle's plist entries, so each
        // case needs a new bundle before makeUpdates.
        fs::remove_all(bundle);
        bundle = makeBundle(applications, "parVELA.app", identifier, "1.0", "10", "",
                            updaterPlistEntries(server.url(QStringLiteral("/feed.xml")).toString(), key.publicKey(), c.required));
        serveFeed(offeredItem(), c.signature);
        auto updates = makeUpdates();
        // The server's request list keeps growing over all cases, so the count is taken before the
        // check and compared as a difference.
        const qsizetype signatureRequests = server.requests().count(QStringLiteral("/feed.xml.sig"));
        updates->check();
        // Waits for any heading other than the one shown while checking. A wrong outcome then
        // fails at once in the comparison below instead of running into the timeout.
        ASSERT_TRUE(waitUntil([&] { return updates->driver().window() && updates->driver().heading() != QStringLiteral("Checking for updates…"); }, 30s))
            << c.name;
        if (c.offered) {
            EXPECT_EQ(updates->driver().heading(), QStringLiteral("An update is available")) << c.name;
        } else {
            EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update")) << c.name;
            EXPECT_EQ(updates->driver().message(), unverified) << c.name;
        }
        EXPECT_EQ(server.requests().count(QStringLiteral("/feed.xml.sig")), signatureRequests + 1)
            << c.name << ": the signature is looked for also when it is optional";
    }

    // A scheduled check meeting an unsigned feed stays silent and offers nothing.
    fs::remove_all(bundle);
    bundle = makeBundle(applications, "parVELA.app", identifier, "1.0", "10", "", plistEntries());
    serveFeed(offeredItem(), FeedSignature::none);
    auto updates = makeUpdates();
    const qsizetype before = feedRequests();
    updates->updater().checkInBackground();
    // A silent check has no window to wait for. The request count shows that the feed was asked
    // for, and canCheck that the check is over; only then does the missing window mean something.
    ASSERT_TRUE(waitUntil([&] { return feedRequests() == before + 1 && updates->canCheck(); }, 30s));
    EXPECT_EQ(updates->driver().window(), nullptr);
}

TEST_F(UpdateTrustTest, AReplayedOlderFeedSaysUpToDate)
{
    // A genuine feed of an earlier day, validly signed, with its validly signed archive.
    publish(Release{"9", "0.9", identifier, false, "", ""});
    // The signatures are in order here, so the comparison of builds has to stop the update: 9 is
    // below the installed 10. The archive is not even requested.
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("You’re up to date!")));
    EXPECT_TRUE(updates->driver().message().startsWith(
        QStringLiteral("You’re using parVELA 1.0 (Build 10). Your version is already newer")))
        << updates->driver().message().toStdString();
    EXPECT_FALSE(server.requests().contains(QStringLiteral("/parVELA.tar.gz")));
    EXPECT_EQ(installedBuild(), "10");
}

TEST_F(UpdateTrustTest, PlainHttpAddressesBeyondLoopbackAreNeverContacted)
{
    // 0.0.0.0 is not a loopback address, yet on Linux it reaches this machine's listeners: a
    // connection the engine made would show up in `outside`'s requests.
    TestHttpServer outside(QHostAddress::AnyIPv4);
    const auto outsideURL = [&](const char* path) { return outside.url(QString::fromLatin1(path), QStringLiteral("0.0.0.0")); };
    outside.serve(QStringLiteral("/probe"), "here", "text/plain");
    QNetworkAccessManager network;
    QNetworkReply* probe = network.get(QNetworkRequest(outsideURL("/probe")));
    ASSERT_TRUE(waitUntil([&] { return probe->isFinished(); }, 30s));
    ASSERT_EQ(outside.requests(), QStringList{QStringLiteral("/probe")}) << "the test could not see a connection";
    probe->deleteLater();

    // The feed itself: the updater refuses to start with it.
    fs::remove_all(bundle);
    bundle = makeBundle(applications, "parVELA.app", identifier, "1.0", "10", "",
                        updaterPlistEntries(outsideURL("/feed.xml").toString(), key.publicKey()));
    {
        // The inner block destroys this updater before the bundle is replaced for the next part.
        auto updates = makeUpdates();
        EXPECT_FALSE(updates->updater().started());
        EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update"));
        pressButton(updates->driver(), 0);
        // Neither kind of check may reach the network through an updater that did not start.
        updates->check();
        updates->updater().checkInBackground();
        // The condition never holds, so this is a plain wait of one second with events still
        // processed. It gives a request made by mistake the time to arrive; the result is of no
        // interest.
        waitUntil([] { return false; }, 1s);
    }

    // A loopback feed naming an outside archive and outside release notes.
    fs::remove_all(bundle);
    bundle = makeBundle(applications, "parVELA.app", identifier, "1.0", "10", "", plistEntries());
    // %1 is the address of the notes and %2 that of the archive, both on the outside server. The
    // offer itself still appears: the notes are replaced by a message, and the archive is refused
    // when Install is pressed.
    serveFeed(QStringLiteral("<item><pv:version>20</pv:version><pv:releaseNotesLink>%1</pv:releaseNotesLink>"
                             "<enclosure url=\"%2\" pv:edSignature=\"c2ln\"/></item>")
                  .arg(outsideURL("/notes.html").toString(), outsideURL("/parVELA.tar.gz").toString()));
    {
        auto updates = makeUpdates();
        updates->check();
        ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
        ASSERT_TRUE(waitUntil([&] { return updates->driver().notes() &&
                                           updates->driver().notes()->toPlainText() == QStringLiteral("The release notes could not be loaded."); }, 30s));
        pressButton(updates->driver(), 0);   // Install
        // Checked without waiting: the refusal has to come within the button press, before any
        // download begins.
        EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update"));
        EXPECT_EQ(updates->driver().message(), unverified);
        EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"});
    }

    // A loopback feed that redirects outside.
    server.redirect(QStringLiteral("/feed.xml"), outsideURL("/feed.xml"));
    {
        auto updates = makeUpdates();
        updates->check();
        ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("Unable to update")));
        EXPECT_TRUE(server.requests().contains(QStringLiteral("/feed.xml")));
    }

    waitUntil([] { return false; }, 1s);
    // The list has collected since the start of the test, so this one comparison covers all three
    // parts: a bad feed address, bad addresses inside a good feed, and a redirect. Only the probe
    // may be in it.
    EXPECT_EQ(outside.requests(), QStringList{QStringLiteral("/probe")});
}

TEST_F(UpdateTrustTest, MoreInformationOpensOnlyHttpsLinks)
{
    struct Case { const char* link; bool opened; };
    const Case cases[] = {
        {"https://updates.example/parvela/2.0", true},
        {"http://updates.example/parvela/2.0", false},
        {"http://127.0.0.1/parvela/2.0", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://updates.example/share", false},
    };
    for (const Case& c : cases) {
        serveFeed(QStringLiteral("<item><pv:version>20</pv:version><pv:informationOnly/><link>%1</link></item>")
                      .arg(QString::fromLatin1(c.link).toHtmlEscaped()));
        auto updates = makeUpdates();
        std::vector<QUrl> opened;
        // Replaces the real opening of addresses with a recorder, so no browser starts during the
        // test.
        updates->driver().openURL = [&](const QUrl& url) { opened.push_back(url); };
        updates->check();
        ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available"))) << c.link;
        // value(0) gives an empty string when there are no buttons, so that case fails with a
        // message instead of reading out of range.
        ASSERT_EQ(updates->driver().buttonTitles().value(0), QStringLiteral("More information")) << c.link;
        pressButton(updates->driver(), 0);
        if (c.opened)
            EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(c.link))}) << c.link;
        else
            EXPECT_TRUE(opened.empty()) << c.link;
        EXPECT_EQ(updates->driver().window(), nullptr) << c.link << ": the answer is still given";
        EXPECT_TRUE(updates->canCheck()) << c.link;
    }
}

TEST_F(UpdateTrustTest, InstallPressedDuringACleanupWaitsForItsEnd)
{
    publish({});
    auto updates = makeUpdates();
    updates->check();
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));

    // The optional lets the test end the operation at a chosen point: in_place starts the hold
    // now, and reset() ends it further down.
    std::optional<OperationFlag::Hold> cleanup(std::in_place);   // begins while the offer is on screen
    pressButton(updates->driver(), 0);                            // Install
    EXPECT_EQ(updates->driver().heading(), QStringLiteral("Unable to update"));
    EXPECT_EQ(updates->driver().message(), finishFirst);
    pressButton(updates->driver(), 0);
    // Leaves a download started by mistake the time to reach the server before its requests are
    // examined.
    waitUntil([] { return false; }, 1s);
    EXPECT_FALSE(server.requests().contains(QStringLiteral("/parVELA.tar.gz"))) << "nothing is downloaded during the cleanup";
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"});

    cleanup.reset();   // the cleanup ends: the update is offered again by itself
    // No second check() is called: the end of the hold alone has to bring the offer back.
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("An update is available")));
    pressButton(updates->driver(), 0);
    ASSERT_TRUE(waitForHeading(*updates, QStringLiteral("Ready to install")));
    // Lets the quit go ahead. Without it the update would stay waiting for the quit, as in the
    // next test.
    acceptQuit = true;
    pressButton(updates->driver(), 0);
    // Read directly after the press, so the swap has to be finished by the time the button's
    // handler returns.
    EXPECT_EQ(installedBuild(), "20");
    EXPECT_EQ(QSettings().value(QStringLiteral("Updates/installedBuild")).toString(), QStringLiteral("20"));
}

TEST_F(UpdateTrustTest, AnUpdateWaitingForTheQuitIsNotInstalledWhenTheProgramQuitsDuringAnOperation)
{
    publish({});
    auto updates = makeUpdates();
    ASSERT_TRUE(downloadOffered(*updates));
    pressButton(updates->driver(), 0);   // the quit rules refuse: the update waits for the quit
    ASSERT_EQ(updates->driver().heading(), QStringLiteral("Installing update…"));
    updates->driver().window()->close();

    // The hold begins only after the download and the first press, because an operation already
    // running would have stopped the update at Install. Now it meets an update that is fully
    // prepared.
    OperationFlag::Hold scan;
    // Called directly in place of a real quit; this is the moment a waiting update would otherwise
    // be installed.
    updates->updater().applicationWillTerminate();
    EXPECT_EQ(installedBuild(), "10");
    EXPECT_EQ(applicationsFolder(), std::vector<std::string>{"parVELA.app"}) << "the prepared update is discarded";
    EXPECT_EQ(updates->driver().message(), finishFirst);
    // A program started by mistake would run as its own process and need a moment to write the
    // marker.
    waitUntil([] { return false; }, 1s);
    EXPECT_FALSE(fs::exists(marker)) << "nothing was started";
}

/*
 * Gives each update-flow test an installed build 10 and a local server from which it can be
 * updated. The installed bundle's Info.plist carries the server's feed address and the public key,
 * so whatever is published must be signed with the fixture's own key to be accepted. A test first
 * publishes a release or a bare feed, then creates the updates object, and then drives it through
 * its panels. Quit requests come back to the fixture, which counts them and answers with a flag
 * that the test can change at any time. The bundle scripts append to a marker file, which shows
 * which build was started.
 */
#pragma once
// The fixture of the update-flow tests: a program bundle in a temporary Applications folder, a
// test signing key, and a feed, its signature and releases served on 127.0.0.1.
#include "updates/AppUpdates.h"
#include "updates/PanelHelpers.h"
#include "updates/TestHttpServer.h"
#include "updates/UpdateFixtures.h"
#include "updates/engine/UpdateFeed.h"

#include "scan/PathPolicy.h"
#include "support/TempDir.h"

#include <QRandomGenerator>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace updateflow {

namespace fs = std::filesystem;

inline const std::string identifier = "com.example.parvela.fixture";

// The tests fill this by position, as in {"20", "2.0", identifier, true, "", ""}, so the order of
// the fields matters.
struct Release {
    std::string build = "20";
    std::string version = "2.0";
    // The qualified name is needed: a plain `identifier` would mean this member itself.
    std::string identifier = updateflow::identifier;
    bool tampered = false;
    // Left empty, the feed entry gets no minimum system version.
    std::string minimumSystem;
    std::string bundleBuild;   // the build inside the archive; empty: the one the feed names
};

// How the feed's detached signature is published.
enum class FeedSignature { valid, none, tamperedFeed, otherKey, garbage };

// GoogleTest creates a new object for every test, so folder, key, server and counters start
// afresh. QSettings outlives the object and has to be reset by hand.
class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stored settings such as a skipped build or the last check would otherwise carry over
        // from an earlier test.
        QSettings().clear();
        QSettings().setValue(QStringLiteral("Updates/automaticChecks"), false);   // no permission question
        useLanguage("en");
        applications = dir / "Applications";
        marker = dir / "relaunched";
        // The old build writes "old" and a published one "new". Both append, so the marker also
        // shows a second start. The quotes keep a path with spaces in one piece.
        bundle = makeBundle(applications, "parVELA.app", identifier, "1.0", "10", "echo old >> '" + marker.string() + "'",
                            plistEntries());
    }

    std::string plistEntries() const
    {
        // Used for the installed bundle and for published ones alike, so an installed update keeps
        // the same feed and key.
        return updaterPlistEntries(server.url(QStringLiteral("/feed.xml")).toString(), key.publicKey());
    }

    std::unique_ptr<AppUpdates> makeUpdates()
    {
        UpdaterEnvironment environment;
        // The lambda holds `this`, so the updates object must not outlive the fixture. It reads
        // acceptQuit on every call, which lets a test refuse first and agree later.
        environment.requestTermination = [this] {
            ++terminationRequests;
            return acceptQuit;
        };
        // A fixed version keeps the result independent of the machine: a release that needs 99
        // never fits.
        environment.systemVersion = QStringLiteral("12");
        return std::make_unique<AppUpdates>(AppUpdates::Setup{bundle, environment, std::nullopt, std::nullopt});
    }

    // Serves a signed archive of a new bundle and a feed offering it.
    void publish(const Release& release)
    {
        // With build "20" and bundleBuild "9" the feed offers 20 while the archive holds 9.
        const std::string bundleBuild = release.bundleBuild.empty() ? release.build : release.bundleBuild;
        std::vector<ArchiveEntry> entries = bundleEntries("parVELA.app", release.identifier, release.version, bundleBuild,
                                                          "echo new >> '" + marker.string() + "'", plistEntries());
        // 1 << 20 is 1,048,576 bytes, filled as 262,144 values of four bytes. The fixed seed gives
        // the same payload on each run.
        QByteArray payload(1 << 20, Qt::Uninitialized);   // incompressible, so the download takes several steps
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
        entries.push_back(fileEntry("parVELA.app/Contents/Resources.bin", payload.toStdString()));
        writeArchive(dir / "release.tar.gz", entries);
        QByteArray archive = QByteArray::fromStdString(readFile(dir / "release.tar.gz"));
        // The signature is taken before the tampering, so it belongs to the untouched bytes.
        // Flipping bits in one byte keeps the length, so the size in the feed still matches.
        const QString signature = key.sign(archive);
        if (release.tampered)
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x55);
        archiveSize = archive.size();
        server.serve(QStringLiteral("/parVELA.tar.gz"), archive, "application/gzip", true);
        server.serve(QStringLiteral("/notes.html"), "<h2>Fixture notes</h2><p>Signed and verified.</p>", "text/html; charset=utf-8");
        // The first arg call fills %1 to %5 in one go. Each later call fills the lowest number
        // left, so the size goes to %6 and the signature to %7; their order must stay.
        serveFeed(QStringLiteral("<item><title>Version %1</title><pv:version>%2</pv:version>"
                                 "<pv:shortVersionString>%1</pv:shortVersionString>%3"
                                 "<pv:releaseNotesLink>%4</pv:releaseNotesLink>"
                                 "<enclosure url=\"%5\" length=\"%6\" type=\"application/gzip\" pv:edSignature=\"%7\"/></item>")
                      .arg(QString::fromStdString(release.version), QString::fromStdString(release.build),
                           release.minimumSystem.empty() ? QString()
                                                         : QStringLiteral("<pv:minimumSystemVersion>%1</pv:minimumSystemVersion>")
                                                               .arg(QString::fromStdString(release.minimumSystem)),
                           server.url(QStringLiteral("/notes.html")).toString(),
                           server.url(QStringLiteral("/parVELA.tar.gz")).toString())
                      .arg(archiveSize)
                      .arg(signature));
    }

    // Serves a feed with these items at /feed.xml and its signature at /feed.xml.sig.
    void serveFeed(const QString& items, FeedSignature signature = FeedSignature::valid)
    {
        QByteArray feed = (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" xmlns:pv=\"") +
                           QLatin1String(UpdateFeed::ns) + QStringLiteral("\"><channel><title>parVELA</title>") + items +
                           QStringLiteral("</channel></rss>"))
                              .toUtf8();
        // Signs the exact bytes built above. Any change to the feed after this point makes the
        // signature wrong, which the tampered case relies on.
        const QString validSignature = key.sign(feed);
        switch (signature) {
        case FeedSignature::valid:
            server.serve(QStringLiteral("/feed.xml.sig"), validSignature.toLatin1(), "text/plain");
            break;
        case FeedSignature::none:
            // A signature served by an earlier call would otherwise still be there.
            server.forget(QStringLiteral("/feed.xml.sig"));
            break;
        case FeedSignature::tamperedFeed:   // changed after signing, still a well-formed feed
            server.serve(QStringLiteral("/feed.xml.sig"), validSignature.toLatin1(), "text/plain");
            feed.replace("<title>parVELA</title>", "<title>parVELA!</title>");
            break;
        case FeedSignature::otherKey:
            // A well-formed signature over the right bytes, but from a key that the installed
            // bundle does not name.
            server.serve(QStringLiteral("/feed.xml.sig"), TestSigningKey().sign(feed).toLatin1(), "text/plain");
            break;
        case FeedSignature::garbage:
            server.serve(QStringLiteral("/feed.xml.sig"), "not a signature", "text/plain");
            break;
        }
        server.serve(QStringLiteral("/feed.xml"), feed, "application/rss+xml");
    }

    qsizetype feedRequests() const { return server.requests().count(QStringLiteral("/feed.xml")); }

    bool waitForHeading(AppUpdates& updates, const QString& heading)
    {
        // There may be no window yet or any more, so that is tested before the heading. Gives up
        // after 30 seconds.
        return waitUntil([&] { return updates.driver().window() && updates.driver().heading() == heading; }, std::chrono::seconds(30));
    }

    // A user's check, Install on the offer, and the wait until the update is ready to install.
    bool downloadOffered(AppUpdates& updates)
    {
        updates.check();
        if (!waitForHeading(updates, QStringLiteral("An update is available")))
            return false;
        pressButton(updates.driver(), 0);
        return waitForHeading(updates, QStringLiteral("Ready to install"));
    }

    std::string installedBuild() const
    {
        // Reads the bundle on disk at each call, so it shows a replacement at once. A missing
        // entry gives an empty string.
        return PathPolicy::bundleInfo(bundle).string("CFBundleVersion").value_or("");
    }

    std::vector<std::string> applicationsFolder() const
    {
        // Hidden names such as staging folders are listed too. The order is unspecified, so a
        // comparison is only reliable for a single entry.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(applications))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Members are destroyed in reverse order: the server goes before the key, and the folder goes
    // last.
    TempDir dir;
    TestSigningKey key;
    TestHttpServer server;
    fs::path applications, bundle, marker;
    // Size of the archive as last published; publish sets it.
    qsizetype archiveSize = 0;
    int terminationRequests = 0;
    bool acceptQuit = false;
};


} // namespace updateflow

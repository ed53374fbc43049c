/*
 * Checks how a release feed is read and how a release is chosen from it. Small builders produce
 * feed text for the parser tests and ready-made items for the selection tests, so that choosing is
 * tested without parsing. Between them sits the version comparison. Both parsing and choosing
 * return a result that holds either a value or a failure.
 */
#include "updates/engine/UpdateFeed.h"

#include <gtest/gtest.h>

namespace {

QByteArray feed(const QString& items)
{
    // The namespace comes from UpdateFeed::ns, so the pv elements in the tests belong to the one
    // the parser declares.
    return (QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:pv=\"") + QLatin1String(UpdateFeed::ns) +
            QStringLiteral("\"><channel><title>parVELA</title>") + items + QStringLiteral("</channel></rss>"))
        .toUtf8();
}

QString item(const QString& build, const QString& extra = {})
{
    // The build fills both the version and the file name. The signature attribute is needed, since
    // an item to be installed is skipped without one.
    return QStringLiteral("<item><pv:version>%1</pv:version>%2"
                          "<enclosure url=\"https://example.invalid/%1.tar.gz\" length=\"10\" pv:edSignature=\"c2ln\"/></item>")
        .arg(build, extra);
}

// With no minimum system given, the field stays empty and the release fits every system the tests
// use.
UpdateItem release(const QString& build, const QString& minimumSystem = {})
{
    UpdateItem result;
    result.build = build;
    result.displayVersion = build;
    result.minimumSystemVersion = minimumSystem;
    return result;
}

int reasonOf(const Result<UpdateItem, UpdateError>& verdict)
{
    // Gives -1 for an offered release, otherwise the reason stored in the failure's userInfo. A
    // missing entry would convert to 0.
    return verdict ? -1 : verdict.failure().userInfo.value(QLatin1String(UpdateError::reasonKey)).toInt();
}

} // namespace

TEST(UpdateFeed, ReadsEveryFieldOfAnItem)
{
    const auto items = UpdateFeed::parse(feed(QStringLiteral(
        "<item><title>Version 2.4</title><pv:version>41</pv:version><pv:shortVersionString>2.4</pv:shortVersionString>"
        "<pv:minimumSystemVersion>12</pv:minimumSystemVersion><pv:criticalUpdate/>"
        "<link>https://example.invalid/info</link><pv:releaseNotesLink>https://example.invalid/notes.html</pv:releaseNotesLink>"
        "<description><![CDATA[<p>New & <b>better</b></p>]]></description>"
        "<enclosure url=\"https://example.invalid/a.tar.gz\" length=\"1234\" type=\"application/gzip\" pv:edSignature=\"c2lnbmF0dXJl\"/>"
        "</item>")));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const UpdateItem& item = items->front();
    EXPECT_EQ(item.build, QStringLiteral("41"));
    EXPECT_EQ(item.displayVersion, QStringLiteral("2.4"));
    EXPECT_EQ(item.minimumSystemVersion, QStringLiteral("12"));
    EXPECT_TRUE(item.critical);
    // A link on its own does not make an item information-only; that takes the separate element.
    EXPECT_FALSE(item.informationOnly);
    EXPECT_EQ(item.infoURL, QUrl(QStringLiteral("https://example.invalid/info")));
    EXPECT_EQ(item.releaseNotesURL, QUrl(QStringLiteral("https://example.invalid/notes.html")));
    // Inside CDATA the tags and the bare ampersand are plain text, so the notes arrive exactly as
    // written, without the wrapper.
    EXPECT_EQ(item.embeddedNotes, QStringLiteral("<p>New & <b>better</b></p>"));
    EXPECT_EQ(item.archiveURL, QUrl(QStringLiteral("https://example.invalid/a.tar.gz")));
    EXPECT_EQ(item.archiveLength, 1234u);
    EXPECT_EQ(item.edSignature, QStringLiteral("c2lnbmF0dXJl"));
}

TEST(UpdateFeed, SkipsItemsItCannotInstallAndKeepsInformationOnlyOnes)
{
    const auto items = UpdateFeed::parse(feed(
        item(QStringLiteral("5")) +
        QStringLiteral("<item><title>no build</title><enclosure url=\"https://x.invalid/a\" pv:edSignature=\"c2ln\"/></item>"
                       "<item><pv:version>6</pv:version><enclosure url=\"https://x.invalid/a\"/></item>"
                       "<item><pv:version>7</pv:version><pv:informationOnly/><link>https://x.invalid/i</link></item>"
                       "<item><pv:version>8</pv:version><unknown>ignored</unknown><enclosure url=\"https://x.invalid/b\" pv:edSignature=\"c2ln\"/></item>")));
    ASSERT_TRUE(items);
    // Builds 5, 7 and 8 remain. The item without a build and number 6 without a signature are
    // dropped, while 7 needs no download because it is information-only. An unknown element in 8
    // does no harm.
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].build, QStringLiteral("5"));
    EXPECT_EQ((*items)[1].build, QStringLiteral("7"));
    EXPECT_TRUE((*items)[1].informationOnly);
    EXPECT_EQ((*items)[2].build, QStringLiteral("8"));
}

TEST(UpdateFeed, RefusesDocumentsThatAreNoFeed)
{
    // A document that breaks off in the middle is refused as a whole, with no partial list.
    for (const char* bytes : {"", "not xml at all", "<html><body/></html>", "<rss><channel><item>", "<?xml version=\"1.0\"?>"})
        EXPECT_FALSE(UpdateFeed::parse(QByteArray(bytes))) << bytes;
    // A proper feed without items is a success with an empty list, which callers can tell apart
    // from an unreadable one.
    const auto empty = UpdateFeed::parse(feed({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(UpdateFeed, ComparesVersionsPartByPart)
{
    struct Case { const char* a; const char* b; int order; };
    // Parts compare as numbers, so 2.10 is above 2.9. Missing parts count as 0, which makes 2.4
    // equal to 2.4.0 and an empty text equal to 0. Surrounding spaces are ignored, and a number
    // ranks above a word, as in 2.0 against 2.beta.
    const Case cases[] = {
        {"10", "9", 1},      {"9", "10", -1},   {"41", "41", 0},    {"2.4", "2.4.0", 0},
        {"2.10", "2.9", 1},  {"2.4.1", "2.4", 1}, {"2.0", "2.beta", 1}, {"1.0-b2", "1.0-b1", 1},
        {"", "0", 0},        {" 3 ", "3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateFeed::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateFeed, ChoosesTheNewestFittingReleaseOrSaysWhyThereIsNone)
{
    struct Case {
        const char* name;
        std::vector<UpdateItem> items;
        const char* skipped;
        const char* offeredBuild;   // empty: none offered
        int reason;
    };
    // The installed build is 10 and the system version 12 throughout. Release 14 needs system 99,
    // so 11 is offered instead. If the only newer release does not fit, the reason is
    // notCompatible, even though the installed build is also in the feed. Skipping 12 still lets
    // 11 through.
    const Case cases[] = {
        {"newest of several", {release("11"), release("13"), release("12")}, "", "13", -1},
        {"newest compatible", {release("11"), release("14", "99")}, "", "11", -1},
        {"on the newest", {release("9"), release("10")}, "", "", UpdateError::onLatestVersion},
        {"newer than offered", {release("8"), release("9")}, "", "", UpdateError::newerThanLatest},
        {"only incompatible newer", {release("10"), release("12", "99")}, "", "", UpdateError::notCompatible},
        {"empty feed", {}, "", "", UpdateError::noReason},
        {"skipped newest, older newer offered", {release("11"), release("12")}, "12", "11", -1},
        {"only the skipped one", {release("12")}, "12", "", UpdateError::noReason},
    };
    for (const Case& c : cases) {
        const auto verdict = UpdateFeed::choose(c.items, QStringLiteral("10"), QStringLiteral("12"), QString::fromLatin1(c.skipped));
        // An empty offeredBuild selects the branch that expects a failure and its reason.
        if (*c.offeredBuild) {
            ASSERT_TRUE(verdict) << c.name;
            EXPECT_EQ(verdict->build, QString::fromLatin1(c.offeredBuild)) << c.name;
        } else {
            // Stops the test if a release was offered after all, because the lines below read the
            // failure.
            ASSERT_FALSE(verdict) << c.name;
            EXPECT_EQ(verdict.failure().code, UpdateError::noUpdateFound) << c.name;
            EXPECT_EQ(reasonOf(verdict), c.reason) << c.name;
        }
    }
}

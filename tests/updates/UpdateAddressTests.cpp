/*
 * Checks which addresses the updater may fetch from, which it may open, and how the address of a
 * feed's signature is derived. Both tests walk a table and print the input of a failing case.
 */
#include "updates/engine/UpdateAddress.h"

#include <gtest/gtest.h>

TEST(UpdateAddress, FetchesOnlyHttpsOrLoopback)
{
    // The two verdicts part only for plain http to a numeric loopback host, which may be fetched
    // but not opened. The name localhost does not count as loopback, nor does a host name that
    // merely begins like a loopback address.
    struct Case { const char* url; bool fetch; bool open; };
    const Case cases[] = {
        {"https://updates.example/feed.xml", true, true},
        {"HTTPS://updates.example/feed.xml", true, true},
        {"https://127.0.0.1:8443/feed.xml", true, true},
        {"http://127.0.0.1:8080/feed.xml", true, false},
        {"http://127.200.3.4/feed.xml", true, false},
        {"http://[::1]:8080/feed.xml", true, false},
        {"http://updates.example/feed.xml", false, false},
        {"http://localhost/feed.xml", false, false},
        {"http://128.0.0.1/feed.xml", false, false},
        {"http://127.0.0.1.evil.example/feed.xml", false, false},
        {"http://0.0.0.0/feed.xml", false, false},
        {"http://[::2]/feed.xml", false, false},
        {"ftp://127.0.0.1/feed.xml", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"mailto:someone@example.com", false, false},
        {"https:///no-host", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(UpdateAddress::mayFetch(url), c.fetch) << c.url;
        EXPECT_EQ(UpdateAddress::mayOpen(url), c.open) << c.url;
    }
}

TEST(UpdateAddress, TheFeedSignatureSitsBesideTheFeed)
{
    struct Case { const char* feed; const char* signature; };
    // The suffix goes at the end of the path, ahead of a query, and a fragment is dropped:
    // "a%20b.xml#top" becomes "a%20b.xml.sig".
    const Case cases[] = {
        {"https://updates.example/parvela/releases.xml", "https://updates.example/parvela/releases.xml.sig"},
        {"https://updates.example/releases.xml?channel=beta", "https://updates.example/releases.xml.sig?channel=beta"},
        {"https://updates.example/a%20b.xml#top", "https://updates.example/a%20b.xml.sig"},
        {"http://127.0.0.1:8080/feed", "http://127.0.0.1:8080/feed.sig"},
    };
    // Compared in fully encoded form, so that an escaped space stays visible as %20.
    for (const Case& c : cases)
        EXPECT_EQ(UpdateAddress::feedSignature(QUrl(QString::fromLatin1(c.feed))).toString(QUrl::FullyEncoded),
                  QString::fromLatin1(c.signature))
            << c.feed;
}

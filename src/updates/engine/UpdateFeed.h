#pragma once
#include "platform/Result.h"
#include "updates/engine/UpdateError.h"
#include "updates/engine/UpdateItem.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The update feed: an RSS 2.0 document with one <item> per release. Elements of our own are in the
// namespace `UpdateFeed::ns` (prefix "pv" below):
//
//   <item>
//     <title>…</title>
//     <pv:version>41</pv:version>                        build, compared with CFBundleVersion (required)
//     <pv:shortVersionString>2.4</pv:shortVersionString> version shown to the user
//     <pv:minimumSystemVersion>12</pv:minimumSystemVersion>
//     <pv:criticalUpdate/>  <pv:informationOnly/>        flags, present or absent
//     <link>https://…</link>                             more information about the release
//     <pv:releaseNotesLink>https://…</pv:releaseNotesLink>
//     <description><![CDATA[<p>…</p>]]></description>   embedded release notes (HTML)
//     <enclosure url="https://…/parVELA-2.4.tar.gz" length="123456"
//                type="application/gzip" pv:edSignature="base64…"/>
//   </item>
//
// An item needs an enclosure with url and signature unless it is information-only; items without
// a build are skipped. The archive is any format libarchive reads (tar.gz recommended) holding the
// one new bundle at its top level; that bundle's CFBundleVersion must be the item's pv:version.
// Publishers sign it with their Ed25519 key:
//   openssl pkeyutl -sign -inkey release-key.pem -rawin -in parVELA-2.4.tar.gz | base64 -w0
// and, as the last step after every change of the feed, sign the feed's exact bytes with the same
// key and publish the signature next to it, at the feed's address plus ".sig":
//   openssl pkeyutl -sign -inkey release-key.pem -rawin -in releases.xml | base64 -w0 > releases.xml.sig
// The program's build carries the public half (openssl pkey -pubout -outform DER, last 32 bytes,
// base64) in the CMake setting PARVELA_UPDATE_PUBLIC_KEY; PARVELA_UPDATE_REQUIRE_SIGNED_FEED (on by
// default) makes it refuse a feed without a valid signature. Feed, signature, archive and notes are
// fetched over https only.
namespace UpdateFeed {

inline constexpr const char* ns = "https://brindlewerk.example/xml/parvela-updates";

// The releases of a feed in document order; absent when the document is not an RSS feed.
std::optional<std::vector<UpdateItem>> parse(const QByteArray& xml);

// Orders builds like "10", "10.2", "2.4.1": numeric parts compared as numbers, then text parts;
// a missing part counts as 0. Returns <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);

// What a check concludes: the release to offer, or why there is none (a noUpdateFound error with
// its reason). `skippedBuild`, when not empty, is never offered.
Result<UpdateItem, UpdateError> choose(const std::vector<UpdateItem>& items, const QString& installedBuild,
                                       const QString& systemVersion, const QString& skippedBuild = {});

} // namespace UpdateFeed

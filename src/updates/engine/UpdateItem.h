#pragma once
#include <QString>
#include <QUrl>

#include <cstdint>

// One release as the feed describes it.
struct UpdateItem {
    QString build;                  // compared with the installed CFBundleVersion
    QString displayVersion;         // shown to the user; the build when the feed gives none
    QString minimumSystemVersion;   // empty: runs everywhere
    bool critical = false;
    bool informationOnly = false;   // nothing to download; the information link tells more
    QUrl infoURL;
    QUrl releaseNotesURL;
    QString embeddedNotes;          // HTML from the item's description
    QUrl archiveURL;
    std::uint64_t archiveLength = 0;
    QString edSignature;            // base64 of the 64-byte Ed25519 signature of the archive
};

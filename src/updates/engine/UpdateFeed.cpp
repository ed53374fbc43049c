/*
 * Reads a release feed in RSS form and decides which of its releases, if any, to offer. parse
 * walks rss, channel and item with one forward-only XML reader, and the helpers that read an
 * element must leave that reader at the element's end. Items without the needed details are
 * dropped there, so choose deals with builds and system versions alone. Its filtering and its
 * ranking both rest on compareVersions, and when nothing is offered the returned error carries the
 * reason.
 */
#include "updates/engine/UpdateFeed.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace UpdateFeed {
namespace {

bool isOurs(const QXmlStreamReader& xml, const char* name)
{
    // Compares the namespace address, so the feed may bind any prefix to it.
    return xml.namespaceUri() == QLatin1String(ns) && xml.name() == QLatin1String(name);
}

bool isPlain(const QXmlStreamReader& xml, const char* name)
{
    // Requires no namespace at all, which keeps an element such as atom:link from being read as
    // link.
    return xml.namespaceUri().isEmpty() && xml.name() == QLatin1String(name);
}

QString elementText(QXmlStreamReader& xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

void readEnclosure(QXmlStreamReader& xml, UpdateItem& item)
{
    // Taken before skipCurrentElement moves the reader on. A missing or unreadable length becomes
    // 0.
    const QXmlStreamAttributes attributes = xml.attributes();
    item.archiveURL = QUrl(attributes.value(QLatin1String("url")).toString().trimmed());
    item.archiveLength = attributes.value(QLatin1String("length")).toULongLong();
    item.edSignature = attributes.value(QLatin1String(ns), QLatin1String("edSignature")).toString().trimmed();
    xml.skipCurrentElement();
}

// Reads one <item> whose start tag is current; leaves the reader after its end tag.
UpdateItem readItem(QXmlStreamReader& xml)
{
    UpdateItem item;
    // Ends at the item's end tag, which works only while each branch consumes its whole element. A
    // repeated text element overwrites the earlier value.
    while (xml.readNextStartElement()) {
        if (isOurs(xml, "version"))
            item.build = elementText(xml);
        else if (isOurs(xml, "shortVersionString"))
            item.displayVersion = elementText(xml);
        else if (isOurs(xml, "minimumSystemVersion"))
            item.minimumSystemVersion = elementText(xml);
        else if (isOurs(xml, "criticalUpdate"))
            item.critical = true, xml.skipCurrentElement();
        else if (isOurs(xml, "informationOnly"))
            item.informationOnly = true, xml.skipCurrentElement();
        else if (isOurs(xml, "releaseNotesLink"))
            item.releaseNotesURL = QUrl(elementText(xml));
        else if (isPlain(xml, "link"))
            item.infoURL = QUrl(elementText(xml));
        else if (isPlain(xml, "description"))
            item.embeddedNotes = elementText(xml);
        else if (isPlain(xml, "enclosure"))
            readEnclosure(xml, item);
        else
            xml.skipCurrentElement();
    }
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.build;
    return item;
}

bool usable(const UpdateItem& item)
{
    if (item.build.isEmpty())
        return false;
    // An information-only item needs no archive, so its build is enough.
    return item.informationOnly || (item.archiveURL.isValid() && !item.edSignature.isEmpty());
}

} // namespace

std::optional<std::vector<UpdateItem>> parse(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || !isPlain(xml, "rss"))
        return std::nullopt;
    std::vector<UpdateItem> items;
    while (xml.readNextStartElement()) {
        if (!isPlain(xml, "channel")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (!isPlain(xml, "item")) {
                xml.skipCurrentElement();
                continue;
            }
            UpdateItem item = readItem(xml);
            if (usable(item))
                items.push_back(std::move(item));
        }
    }
    // readNextStartElement also returns false on broken XML, so the loops end quietly and the
    // error shows only here. Items read up to then are thrown away; a well-formed feed without
    // usable items gives an empty list instead.
    if (xml.hasError())
        return std::nullopt;
    return items;
}

int compareVersions(const QString& a, const QString& b)
{
    static const QRegularExpression separator(QStringLiteral("[.\\-_ ]+"));
    const QStringList left = a.trimmed().split(separator, Qt::SkipEmptyParts);
    const QStringList right = b.trimmed().split(separator, Qt::SkipEmptyParts);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing parts count as 0: 1.2 equals 1.2.0, and 1.2 is newer than 1.2-beta because 0 is
        // a number and beta is not.
        const QString x = i < left.size() ? left[i] : QStringLiteral("0");
        const QString y = i < right.size() ? right[i] : QStringLiteral("0");
        bool xNumber = false, yNumber = false;
        const qulonglong xValue = x.toULongLong(&xNumber);
        const qulonglong yValue = y.toULongLong(&yNumber);
        // Compared by value, not as text, so 1.10 is newer than 1.9.
        if (xNumber && yNumber) {
            if (xValue != yValue)
                return xValue < yValue ? -1 : 1;
        } else if (xNumber != yNumber) {
            return xNumber ? 1 : -1;   // 2.0 is newer than 2.beta
        } else if (const int order = x.compare(y); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

Result<UpdateItem, UpdateError> choose(const std::vector<UpdateItem>& items, const QString& installedBuild,
                                       const QString& systemVersion, const QString& skippedBuild)
{
    const auto newer = [](const UpdateItem& a, const UpdateItem& b) { return compareVersions(a.build, b.build) < 0; };
    const auto fits = [&](const UpdateItem& item) {
        return item.minimumSystemVersion.isEmpty() || compareVersions(systemVersion, item.minimumSystemVersion) >= 0;
    };
    std::vector<UpdateItem> compatible, offered;
    bool newerButIncompatible = false;
    for (const UpdateItem& item : items) {
        const bool isNewer = compareVersions(item.build, installedBuild) > 0;
        if (!fits(item)) {
            // Kept for the answer below: when nothing can be offered, a newer release that needs a
            // newer system is reported as such.
            newerButIncompatible = newerButIncompatible || isNewer;
            continue;
        }
        compatible.push_back(item);
        if (isNewer && (skippedBuild.isEmpty() || compareVersions(item.build, skippedBuild) != 0))
            offered.push_back(item);
    }
    // With 10 installed and builds 11 and 12 on offer, 12 is returned; between equal builds the
    // first in the feed wins.
    if (!offered.empty())
        return *std::max_element(offered.begin(), offered.end(), newer);
    if (newerButIncompatible)
        return UpdateError::notFound(UpdateError::notCompatible, QStringLiteral("The newer release does not fit this system."));
    if (compatible.empty())
        return UpdateError::notFound(UpdateError::noReason, QStringLiteral("The feed offers no release."));
    const UpdateItem& latest = *std::max_element(compatible.begin(), compatible.end(), newer);
    const int order = compareVersions(latest.build, installedBuild);
    if (order == 0)
        return UpdateError::notFound(UpdateError::onLatestVersion, QStringLiteral("The installed version is the latest."));
    if (order < 0)
        return UpdateError::notFound(UpdateError::newerThanLatest, QStringLiteral("The installed version is newer than the latest release."));
    // Reached when the newest fitting release is above the installed one yet was not offered: with
    // 10 installed and 12 skipped, a feed of 10 and 12 ends here.
    return UpdateError::notFound(UpdateError::noReason, QStringLiteral("The latest release was skipped."));
}

} // namespace UpdateFeed

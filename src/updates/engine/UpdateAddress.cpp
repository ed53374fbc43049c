#include "updates/engine/UpdateAddress.h"

#include <QHostAddress>

namespace UpdateAddress {
namespace {

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// Only a literal address counts: a name such as "localhost" is whatever the resolver says it is.
bool isLoopbackHost(const QString& host)
{
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool mayFetch(const QUrl& url)
{
    if (isHttps(url))
        return true;
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

QUrl feedSignature(const QUrl& feed)
{
    QUrl signature = feed;
    signature.setFragment(QString());
    signature.setPath(feed.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    return signature;
}

bool mayOpen(const QUrl& url)
{
    return isHttps(url);
}

} // namespace UpdateAddress

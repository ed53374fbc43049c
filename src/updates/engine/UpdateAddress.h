#pragma once
#include <QUrl>

// Which addresses the update engine may use. Everything it fetches decides what gets installed,
// so only encrypted, authenticated connections count; loopback stays open for a local test server.
namespace UpdateAddress {

// True for an https address, or an http address whose host is a loopback address (127.0.0.0/8, ::1).
bool mayFetch(const QUrl& url);

// Where the detached signature of the feed at `feed` is published: the same address with ".sig"
// appended to its path (a query stays as it is).
QUrl feedSignature(const QUrl& feed);

// True only for an https address: a link the user is sent to from an update panel.
bool mayOpen(const QUrl& url);

} // namespace UpdateAddress

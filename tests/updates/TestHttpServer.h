#pragma once
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <map>

// A small HTTP/1.1 server for the updater's tests: answers GET requests for the paths it was given
// (or redirects them), 404 for others, and closes each connection after one answer. Listens on
// 127.0.0.1 unless told otherwise. Runs on the thread whose event loop the test spins.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    explicit TestHttpServer(const QHostAddress& address = QHostAddress::LocalHost);
    // The address of `path` on 127.0.0.1, or on `host` (which must reach the listening address).
    QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;
    // Answers GET `path` with `body`; with `chunked` true the body is sent in slices of 64 KiB,
    // one every 20 ms, so a client sees the download progress in several steps.
    void serve(const QString& path, const QByteArray& body, const QByteArray& contentType, bool slow = false);
    // Answers GET `path` with "302 Found" to `target`.
    void redirect(const QString& path, const QUrl& target);
    // Answers GET `path` with 404 again.
    void forget(const QString& path);
    // Paths requested so far, in order.
    const QStringList& requests() const { return requests_; }

private:
    struct Route {
        QByteArray body;
        QByteArray contentType;
        bool slow = false;
        QUrl redirect;
    };
    void answer(QTcpSocket* socket, const QByteArray& request);

    QTcpServer server_;
    std::map<QString, Route> routes_;
    QStringList requests_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
quint16 closedPort();

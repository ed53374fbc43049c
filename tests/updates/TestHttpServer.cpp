/*
 * Answers HTTP requests inside the test process from a table of paths. Each connection collects
 * bytes until the request header is complete, then answer() notes the path and sends a 404, a
 * redirect or the stored body. Slow bodies are handed to a timer that lives as long as the socket.
 */
#include "updates/TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

TestHttpServer::TestHttpServer(const QHostAddress& address)
{
    server_.listen(address);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // A request may arrive in several reads, so each connection gathers its own bytes,
            // kept alive by the handler that captures them.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // The blank line ends the header. The property on the socket keeps later bytes
                // from causing a second answer.
                if (buffer->contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                    socket->setProperty("answered", true);
                    answer(socket, *buffer);
                }
            });
        }
    });
}

QUrl TestHttpServer::url(const QString& path, const QString& host) const
{
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(server_.serverPort()).arg(path));
}

void TestHttpServer::serve(const QString& path, const QByteArray& body, const QByteArray& contentType, bool slow)
{
    routes_[path] = Route{body, contentType, slow, {}};
}

void TestHttpServer::redirect(const QString& path, const QUrl& target)
{
    routes_[path] = Route{{}, {}, false, target};
}

void TestHttpServer::forget(const QString& path)
{
    routes_.erase(path);
}

void TestHttpServer::answer(QTcpSocket* socket, const QByteArray& request)
{
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    // The path is the raw request target, so a query string is part of the key that is looked up.
    const QString path = firstLine.size() >= 2 ? QString::fromLatin1(firstLine[1]) : QString();
    // Recorded before the lookup, so requests that end in 404 are listed too.
    requests_.push_back(path);
    const auto found = routes_.find(path);
    if (firstLine.value(0) != "GET" || found == routes_.end()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const Route& route = found->second;
    if (!route.redirect.isEmpty()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + route.redirect.toEncoded() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + route.contentType + "\r\nContent-Length: " +
                  QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n");
    if (!route.slow) {
        socket->write(route.body);
        // disconnectFromHost sends what is still waiting to be written before it closes.
        socket->disconnectFromHost();
        return;
    }
    auto* timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    // The body is captured by value, so forgetting or replacing the route does not disturb a
    // running transfer. A body of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
    connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body = route.body] {
        constexpr qsizetype slice = 64 * 1024;
        socket->write(body.mid(*offset, slice));
        *offset += slice;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(20);
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Read before closing, because serverPort() is 0 once the server no longer listens.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

#pragma once
// For the Qt test executables only (header-only, so the fixture library itself stays free of Qt).
#include "support/EventLoopWait.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A message bus of its own (a real dbus-daemon), so no test talks to the real desktop session.
class PrivateSessionBus {
public:
    ~PrivateSessionBus()
    {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (daemon_) {
            daemon_->terminate();
            daemon_->waitForFinished(10000);
        }
    }

    // Starts the daemon; false when it did not start or named no address.
    bool start()
    {
        daemon_ = std::make_unique<QProcess>();
        daemon_->start(QStringLiteral("/usr/bin/dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon_->waitForStarted(10000))
            return false;
        if (!waitUntil([&] { return daemon_->canReadLine() || daemon_->waitForReadyRead(100); }))
            return false;
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        return !address_.isEmpty();
    }

    const QString& address() const { return address_; }

    // A new connection to the bus under `name` (unique within the test process).
    QDBusConnection connect(const QString& name)
    {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    std::unique_ptr<QProcess> daemon_;
    QString address_;
    QStringList names_;
};

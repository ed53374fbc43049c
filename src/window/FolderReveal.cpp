/*
 * Tries up to three ways of showing a folder, each started only when the one before fails. Every
 * path ends in finish, which reports the way used and schedules the object's own deletion.
 */
#include "window/FolderReveal.h"

#include "window/PathAlert.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QWidget>

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

FolderReveal::FolderReveal(const std::filesystem::path& folder, QWidget* window, Options options)
    : QObject(nullptr), folder_(QString::fromStdString(folder.string())), window_(window), options_(std::move(options))
{
    // Empty sources are filled in here because calling an empty std::function throws.
    if (!options_.bus)
        options_.bus = [] { return QDBusConnection::sessionBus(); };
    if (!options_.openUrl)
        options_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

FolderReveal* FolderReveal::reveal(const std::filesystem::path& folder, QWidget* window, Options options)
{
    auto* attempt = new FolderReveal(folder, window, std::move(options));
    // Started on the next turn so a caller can connect to `finished` first.
    QMetaObject::invokeMethod(attempt, &FolderReveal::askFileManager, Qt::QueuedConnection);
    return attempt;
}

void FolderReveal::askFileManager()
{
    const QDBusConnection bus = options_.bus();
    if (!bus.isConnected())
        return fallBack();
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(folder_).toString(QUrl::FullyEncoded)} << QString();
    // A reply that misses the time limit counts as an error, so a silent file manager also leads
    // to fallBack.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, options_.replyMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        if (answered->isError())
            fallBack();
        else
            finish(Way::fileManager);
    });
}

void FolderReveal::fallBack()
{
    if (options_.openUrl(QUrl::fromLocalFile(folder_)))
        return finish(Way::urlHandler);
    // Stored before finish so that a directly connected slot can already read alert().
    alert_ = PathAlert::present(folder_, window_);
    finish(Way::alert);
}

void FolderReveal::finish(Way way)
{
    emit finished(way);
    // Deletion is deferred because this runs inside calls on the object itself.
    deleteLater();
}

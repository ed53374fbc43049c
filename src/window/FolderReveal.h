#pragma once
#include "window/PathAlert.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>

class QWidget;

// How a folder is shown; every empty field means the desktop's own way.
struct FolderRevealOptions {
    // The session bus by default; tests pass a private one.
    std::function<QDBusConnection()> bus;
    // The desktop's handler for file addresses (QDesktopServices::openUrl by default); false when
    // none could be started.
    std::function<bool(const QUrl&)> openUrl;
    // How long the file manager may take to answer before the next way is tried.
    int replyMilliseconds = 5000;
};

// Shows a folder to the user in the desktop's file manager: first through the file manager's D-Bus
// service (org.freedesktop.FileManager1, ShowItems), then through the desktop's handler for file
// addresses; when neither answers, an alert shows the folder's path with a button that copies it.
// Never blocks the GUI thread; lives until it has finished.
class FolderReveal : public QObject {
    Q_OBJECT
public:
    enum class Way { fileManager, urlHandler, alert };

    using Options = FolderRevealOptions;

    // Starts showing `folder`; `window` is where the alert appears. Returns the running attempt.
    static FolderReveal* reveal(const std::filesystem::path& folder, QWidget* window, Options options = {});

    // The fallback alert once shown; null before and when another way worked.
    PathAlert* alert() const { return alert_; }

signals:
    // How the folder was shown, once.
    void finished(FolderReveal::Way way);

private:
    FolderReveal(const std::filesystem::path& folder, QWidget* window, Options options);
    void askFileManager();
    void fallBack();
    void finish(Way way);

    QString folder_;
    QPointer<QWidget> window_;
    Options options_;
    QPointer<PathAlert> alert_;
};

#pragma once
#include "window/CleanupCompletionPresenter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QString>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>

// Counts how often a signal was emitted.
class SignalCounter {
public:
    template <typename Sender, typename Signal>
    SignalCounter(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, &context_, [this] { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject context_;
    int count_ = 0;
};

// Runs the event loop until `done` holds or `milliseconds` pass; generous limits keep slow,
// sanitized runs reliable.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets queued work run for about `milliseconds`.
inline void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The folder offscreen renderings are written to, inside the build folder.
inline std::filesystem::path renderingsFolder()
{
    const char* build = std::getenv("PARVELA_BUILD_DIR");
    std::filesystem::path folder = std::filesystem::path(build ? build : PARVELA_BUILD_DIR) / "renderings";
    std::filesystem::create_directories(folder);
    return folder;
}

// Removes every stored setting so each test starts from a first launch.
inline void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// The scan or cleanup notice once it is on screen; null when none appears in time.
inline QMessageBox* visibleNotice()
{
    auto& presenter = CleanupCompletionPresenter::shared();
    if (!waitUntil([&] { return presenter.activeAlert() && presenter.activeAlert()->isVisible(); }))
        return nullptr;
    return presenter.activeAlert();
}

// Closes the notice, waiting first for one that is still waiting for its turn; true when none is left.
inline bool dismissNotice()
{
    auto& presenter = CleanupCompletionPresenter::shared();
    if (presenter.activeAlert()) {
        if (QMessageBox* alert = visibleNotice())
            alert->done(0);
    }
    return waitUntil([&] { return presenter.activeAlert() == nullptr; });
}


#pragma once
#include "support/BuildFolder.h"
#include "support/EventLoopWait.h"
#include "window/CleanupCompletionPresenter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QString>
#include <QThread>
#include <QWidget>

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


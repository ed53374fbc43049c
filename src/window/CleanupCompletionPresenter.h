#pragma once
#include "lifecycle/SystemRestart.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// Announces the end of a scan or a cleanup in one notice at a time: attached as a sheet to the
// program's window when there is one (once that window is free of other sheets), otherwise as an
// application-modal alert. Lives on the GUI thread for the whole run of the program.
class CleanupCompletionPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int sheetPollMilliseconds = 100;

    static CleanupCompletionPresenter& shared();

    // Prepares the notice and returns at once; it is shown on a later turn of the event loop.
    // Dropped (not queued) while another notice is shown or waiting. `later` closes the notice and
    // answers to Return; `restart`, when given, adds a second button without any key, which runs
    // `onRestart`.
    void present(const QString& title, const QString& message, const QString& later,
                 const std::optional<QString>& restart = std::nullopt, std::function<void()> onRestart = {});

    // The notice being shown or waiting; null when none.
    QMessageBox* activeAlert() const { return activeAlert_; }

    // The window a notice attaches to: the active window, a sheet replaced by the window it is
    // attached to, when that is an ordinary top-level window; else the first visible such window.
    // Never a dialog of its own (an update panel) or a tool window. Null when there is none.
    static QWidget* chooseWindow();
    // A visible window-modal dialog attached to `window`, if any.
    static QWidget* attachedSheet(const QWidget* window);

    // The restart action of the cleanup notice: requests a restart through `send` (empty: the
    // desktop's session manager, its reasons in the language of the moment). When that fails, opens
    // an application-modal alert in the language of the moment with the reason appended, and
    // returns it; returns null when the request was delivered.
    static QMessageBox* requestRestart(const SystemRestart::Send& send = {});

private:
    CleanupCompletionPresenter() = default;
    void showWhenReady(QPointer<QMessageBox> alert, QPointer<QWidget> window, std::function<void()> onRestart);
    void finish(QMessageBox* alert, QAbstractButton* restartButton, const std::function<void()>& onRestart);

    QPointer<QMessageBox> activeAlert_;
};

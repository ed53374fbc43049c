#pragma once
#include <QAction>

class AppUpdates;

// The application menu's "Check for Updates…" command: runs AppUpdates::check(), is disabled while
// no check is possible or an operation runs, and is re-titled when the interface language changes.
class CheckUpdatesMenu : public QAction {
    Q_OBJECT
public:
    // `updates` defaults to AppUpdates::shared(), which creating the command brings up.
    explicit CheckUpdatesMenu(QObject* parent = nullptr, AppUpdates* updates = nullptr);

    // Title and enabled state from the current language and controller state.
    void refresh();

private:
    AppUpdates& updates_;
};

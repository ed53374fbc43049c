#pragma once
#include <QPointer>

#include <memory>

class AppUpdates;
class AppWindowDelegate;
class QMenu;
class QWidget;

// The program: the application object named "Brindlewerk" / "parVELA", the application menu with
// the update command right after the About item, and the delegate that builds the main window once
// launching has finished.
class VarnholtApp {
public:
    // Sets up the running QApplication; the window follows on the first turn of the event loop.
    VarnholtApp();
    ~VarnholtApp();

    // The entry point: creates the application and runs its event loop.
    static int main(int argc, char** argv);

    // "About parVELA", the update command, a separator and "Quit parVELA" (refused while an operation
    // runs); re-titled whenever the interface language changes. `updates` defaults to the shared one.
    static QMenu* makeApplicationMenu(QWidget* parent = nullptr, AppUpdates* updates = nullptr);
    // The About panel: icon, name, version and build.
    static void showAbout(QWidget* parent);

    AppWindowDelegate& delegate() { return *delegate_; }

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<AppWindowDelegate> delegate_;
};

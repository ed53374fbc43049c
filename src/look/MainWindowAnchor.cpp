/*
 * Keeps one weak pointer to the main window; set signals a different window, but the window's
 * destruction clears the pointer silently.
 */
#include "look/MainWindowAnchor.h"

MainWindowAnchor& MainWindowAnchor::instance()
{
    static MainWindowAnchor anchor;
    return anchor;
}

QWidget* MainWindowAnchor::window()
{
    return instance().window_;
}

void MainWindowAnchor::set(QWidget* window)
{
    MainWindowAnchor& anchor = instance();
    if (anchor.window_ == window)
        return;
    anchor.window_ = window;
    emit anchor.changed(window);
}

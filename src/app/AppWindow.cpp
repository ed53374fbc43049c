/*
 * Lets a delegate decide whether the window may close and keeps the window's geometry in
 * QSettings. Moves and resizes restart a single-shot timer, so a drag ends in one write 300 ms
 * after its last step. An accepted close stops that timer, saves at once and then tells the
 * delegate.
 */
#include "app/AppWindow.h"

#include "app/AppWindowDelegate.h"

#include <QCloseEvent>
#include <QSettings>

namespace {
// Frames are written shortly after the last move or resize, not at every step of a drag.
constexpr int saveDelayMilliseconds = 300;
} // namespace

AppWindow::AppWindow(AppWindowDelegate& delegate) : QWidget(nullptr, Qt::Window), delegate_(delegate)
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMilliseconds);
    connect(&saveTimer_, &QTimer::timeout, this, &AppWindow::saveFrame);
}

bool AppWindow::restoreFrame()
{
    const QByteArray saved = QSettings().value(QLatin1String(frameKey)).toByteArray();
    return !saved.isEmpty() && restoreGeometry(saved);
}

void AppWindow::saveFrame() const
{
    QSettings().setValue(QLatin1String(frameKey), saveGeometry());
}

void AppWindow::closeEvent(QCloseEvent* event)
{
    if (!delegate_.windowShouldClose(this)) {
        event->ignore();
        delegate_.explainRefusal();
        return;
    }
    saveTimer_.stop();
    saveFrame();
    event->accept();
    delegate_.windowWillClose(this);
}

void AppWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Placing the window before it is shown must not overwrite the stored frame.
    if (isVisible())
        saveTimer_.start();
}

void AppWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        saveTimer_.start();
}

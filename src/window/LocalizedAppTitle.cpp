/*
 * Puts the product name into the title of one window right away, then into the first entry of that
 * window's menu bar through a zero-delay timer. The window is picked once, up front, so the later
 * step acts on that same window or does nothing.
 */
#include "window/LocalizedAppTitle.h"

#include "platform/BWKProduct.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

const QString productName = QString::fromLatin1(BWKProduct::name);

// The first ordinary top-level window in creation order (menus, tooltips and popups excluded).
QWidget* firstWindow()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    // The outer loop runs over the native windows, so their order decides and not that of the
    // widget list.
    for (QWindow* handle : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() != handle)
                continue;
            const Qt::WindowType type = widget->windowType();
            if (type == Qt::Window || type == Qt::Dialog)
                return widget;
        }
    }
    // A widget that was never shown may have no native window yet; this second pass still finds
    // it, but accepts no dialogs.
    for (QWidget* widget : widgets) {
        if (widget->windowType() == Qt::Window)
            return widget;
    }
    return nullptr;
}

} // namespace

void updateLocalizedAppTitle()
{
    QWidget* window = firstWindow();
    if (window)
        window->setWindowTitle(productName);

    QPointer<QWidget> guarded = window;
    // The guard covers both a window destroyed before the timer fires and the case that none was
    // found.
    QTimer::singleShot(0, qApp, [guarded] {
        if (!guarded)
            return;
        auto* menuBar = guarded->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
        if (!menuBar || menuBar->actions().isEmpty())
            return;
        menuBar->actions().first()->setText(productName);
    });
}

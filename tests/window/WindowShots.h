#pragma once
// Pictures of the main window as a user sees it, for the rendering tests: the window on a plain
// desktop, with its sheet where the window system would hang it.
#include "MainWindowFixture.h"

#include "window/ConfirmationSheet.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>

namespace mainwindow {

constexpr int shotMargin = 24;

// A plain desktop behind the translucent window.
inline QImage desktop(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(38, 58, 92));
    gradient.setColorAt(1, QColor(22, 30, 44));
    painter.fillRect(image.rect(), gradient);
    return image;
}

inline QImage shot(ContentView& view)
{
    settle();
    QImage image = desktop(view.size() + QSize(2 * shotMargin, 2 * shotMargin));
    QPainter painter(&image);
    view.render(&painter, QPoint(shotMargin, shotMargin), QRegion(), QWidget::DrawChildren);
    if (ConfirmationSheet* sheet = view.confirmationSheet()) {
        // A sheet hangs from the top of its window, centred.
        const QPoint at(shotMargin + (view.width() - sheet->width()) / 2, shotMargin + 40);
        sheet->render(&painter, at, QRegion(), QWidget::DrawChildren);
    }
    return image;
}

// The window with `dialog` drawn over it, centred near its top, as a window-modal alert appears.
inline QImage shotWithDialog(ContentView& view, QWidget* dialog)
{
    QImage image = shot(view);
    QPainter painter(&image);
    const QPoint at(shotMargin + (view.width() - dialog->width()) / 2, shotMargin + 60);
    dialog->render(&painter, at, QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// Grows the window until its scrolling area shows everything, so every card is in the picture.
inline void showEverything(ContentView& view)
{
    settle();
    QScrollArea* scroll = view.scrollArea();
    QWidget* content = scroll->widget();
    const int needed = content->hasHeightForWidth() ? content->heightForWidth(scroll->viewport()->width())
                                                    : content->sizeHint().height();
    const int hidden = needed - scroll->viewport()->height();
    if (hidden > 0)
        view.resize(view.width(), view.height() + hidden + 8);
    settle();
}

} // namespace mainwindow

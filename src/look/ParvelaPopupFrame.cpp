/*
 * Lays a see-through child over an alert and strokes a rounded contour on it. install settles the
 * alert's size first and then creates the frame, which filters the alert's events to keep covering
 * it and to stay above its siblings. The alert owns the frame as its parent.
 */
#include "look/ParvelaPopupFrame.h"

#include "look/GlassStyle.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>

ParvelaPopupFrame::ParvelaPopupFrame(QWidget* alert) : QWidget(alert)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    if (alert) {
        setGeometry(alert->rect());
        alert->installEventFilter(this);
    }
}

ParvelaPopupFrame* ParvelaPopupFrame::install(QWidget* alert)
{
    if (!alert)
        return nullptr;
    if (QLayout* layout = alert->layout())
        layout->activate();
    alert->adjustSize();
    auto* frame = new ParvelaPopupFrame(alert);
    frame->raise();
    frame->show();
    return frame;
}

void ParvelaPopupFrame::paintEvent(QPaintEvent*)
{
    const double width = GlassStyle::frameLineWidth(GlassStyle::backingScale(this));
    const double half = width / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(GlassStyle::contourMint, width));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so moving the path in by half the width keeps the whole line
    // inside: a line of 1.5 starts at 0 instead of -0.75.
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 22, 22);
}

bool ParvelaPopupFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            setGeometry(parentWidget()->rect());
            raise();
            break;
        // A new child is stacked on top of its siblings, so the frame has to go up again.
        case QEvent::ChildAdded:
            raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

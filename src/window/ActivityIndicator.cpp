/*
 * Draws eight white spokes and moves the brightest one on by a spoke per timer tick, so 8 ticks of
 * 90 ms make a full turn in 720 ms. Showing the widget starts the timer and hiding it stops it; a
 * tick only advances step_ and requests a repaint.
 */
#include "window/ActivityIndicator.h"

#include <QPainter>
#include <QTimerEvent>

namespace {
constexpr int spokes = 8;
constexpr int stepMilliseconds = 90;
} // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(side / 2.0, side / 2.0);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is brightest; the ones behind it fade.
        const int age = (step_ - i + spokes) % spokes;
        QColor color(Qt::white);
        // Alpha falls from 1.0 at age 0 to 0.2 at age 7: with step_ at 2, spoke 2 is opaque, spoke
        // 1 about 0.89, and spoke 3, next to lead, 0.2.
        color.setAlphaF(float(1.0 - 0.8 * age / double(spokes - 1)));
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
        painter.restore();
    }
}

void ActivityIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start(stepMilliseconds, this);
}

void ActivityIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void ActivityIndicator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId())
        return QWidget::timerEvent(event);
    step_ = (step_ + 1) % spokes;
    update();
}

/*
 * Paints the dark translucent surfaces of a window and makes the window that holds them
 * see-through. GlassView fills whatever its virtual shape() returns, so LiquidPanel gets rounded
 * glass by overriding that method and reuses the base painting before it adds a contour. A
 * GlassView sets up its window from event(), because the window it ends up in may not be known at
 * construction. WorkPanel is separate from that class and paints its own fill and contour through
 * a static method that accepts any painter.
 */
#include "window/GlassView.h"

#include "look/GlassStyle.h"
#include "platform/BWKProduct.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double panelLineWidth = 1.25;

QPen contourPen(const QColor& color)
{
    QPen pen(color, panelLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

GlassView::GlassView(QWidget* parent) : QWidget(parent)
{
    // Nothing may fill the widget before paintEvent, or a background would show outside shape(),
    // for instance in the corners of a LiquidPanel.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void GlassView::paintMaterial(QPainter& painter, const QPainterPath& shape)
{
    // A dark tint close to a heads-up-display material, slightly lighter at the top the way a
    // blurred backdrop catches light.
    const QRectF bounds = shape.boundingRect();
    // The gradient runs over the height of the shape, so a low panel gets the full range of tint
    // too. Alpha goes from 214 to 224 of 255, about 84 to 88 percent opaque.
    QLinearGradient tint(bounds.topLeft(), bounds.bottomLeft());
    tint.setColorAt(0.0, QColor(46, 50, 54, 214));
    tint.setColorAt(1.0, QColor(26, 28, 31, 224));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(shape);
    painter.restore();
}

void GlassView::configureWindow(QWidget* window)
{
    if (!window)
        return;
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_NoSystemBackground);
    window->setAutoFillBackground(false);
    window->setWindowTitle(QString::fromLatin1(BWKProduct::name));
}

QPainterPath GlassView::shape() const
{
    QPainterPath path;
    path.addRect(QRectF(rect()));
    return path;
}

void GlassView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintMaterial(painter, shape());
}

bool GlassView::event(QEvent* event)
{
    // The base class goes first. After a ParentChange window() is the new top-level window, so a
    // view moved elsewhere configures that window too; Polish covers a view whose parent was fixed
    // at construction.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish)
        configureWindow(window());
    return handled;
}

WindowGlass::WindowGlass(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlassView(this));
}

LiquidPanel::LiquidPanel(double radius, bool drawContour, QWidget* parent)
    : GlassView(parent), radius_(radius), drawContour_(drawContour)
{
}

QPainterPath LiquidPanel::shape() const
{
    return GlassStyle::roundedRect(QRectF(rect()), radius_);
}

void LiquidPanel::paintEvent(QPaintEvent* event)
{
    GlassView::paintEvent(event);
    if (!drawContour_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the shape's edge, so the clip cuts off its outer half and 0.625 of
    // the 1.25 width stays visible.
    painter.setClipPath(shape());
    painter.setPen(contourPen(GlassStyle::contourMint));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape());
}

WorkPanel::WorkPanel(double radius, QWidget* parent) : QWidget(parent), radius_(radius)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void WorkPanel::paint(QPainter& painter, const QRectF& rect, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(GlassStyle::workPanelFill);
    painter.drawPath(GlassStyle::roundedRect(rect, radius));
    const double half = panelLineWidth / 2;
    painter.setPen(contourPen(GlassStyle::contourMint));
    painter.setBrush(Qt::NoBrush);
    // Moving the path inward by half the line width puts the stroke's outer edge on the edge of
    // the fill. The radius shrinks by the same amount to keep the corners concentric: 12 becomes
    // 11.375.
    painter.drawPath(GlassStyle::roundedRect(rect.adjusted(half, half, -half, -half), radius - half));
    painter.restore();
}

void WorkPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), radius_);
}

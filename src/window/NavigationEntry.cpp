/*
 * Paints a sidebar button by itself in layers: plate, tint when selected, contour, symbol, then
 * title, each over the one before. The size hints and the painting share the padding, symbol and
 * gap constants, so a change to the layout has to be made in both. Selection is separate from
 * clicking: it changes only through setSelected.
 */
#include "window/NavigationEntry.h"

#include "look/FocusRing.h"
#include "look/GlassStyle.h"
#include "look/SymbolIcon.h"

#include <QPainter>

namespace {
constexpr int horizontalPadding = 12;
constexpr int symbolSide = 16;
constexpr int symbolGap = 8;
constexpr double contourWidth = 1.25;
} // namespace

NavigationEntry::NavigationEntry(QString symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol))
{
    setFont(GlassStyle::systemFont(14, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    FocusRing::setRadius(this, radius);
    setAttribute(Qt::WA_TranslucentBackground);
}

void NavigationEntry::setSelected(bool selected)
{
    // Setting the same state again schedules no repaint.
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize NavigationEntry::sizeHint() const
{
    // The fixed parts add up to 24 + 16 + 8 = 48, so a title 100 wide asks for 148 by 40.
    return {2 * horizontalPadding + symbolSide + symbolGap + fontMetrics().horizontalAdvance(text()), height};
}

QSize NavigationEntry::minimumSizeHint() const
{
    // Leaves out the gap and the title, so a narrow sidebar may shrink the entry to 40 by 40 and
    // cut the text off.
    return {2 * horizontalPadding + symbolSide, height};
}

void NavigationEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(GlassStyle::workPanelFill);
    painter.drawPath(GlassStyle::roundedRect(plate, radius));
    if (selected_) {
        QColor tint = GlassStyle::green;
        tint.setAlphaF(0.35f);
        painter.setBrush(tint);
        painter.drawPath(GlassStyle::roundedRect(plate, radius));
    }
    const double half = contourWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(GlassStyle::contourMint, contourWidth));
    // A pen is centred on its path, so the outline moves in by half its width, 0.625, to keep the
    // whole stroke inside the widget; the radius shrinks to 11.375 to follow the plate's corners.
    painter.drawPath(GlassStyle::roundedRect(plate.adjusted(half, half, -half, -half), radius - half));

    // The class constant hides QWidget::height(), so this is (40 - 16) / 2 = 12 whatever the real
    // height.
    const int top = (height - symbolSide) / 2;
    painter.drawPixmap(horizontalPadding, top,
                       SymbolIcon::pixmap(symbol_, QSize(symbolSide, symbolSide), Qt::white, devicePixelRatioF()));
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QRect textRect(horizontalPadding + symbolSide + symbolGap, 0,
                         width() - 2 * horizontalPadding - symbolSide - symbolGap, height);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

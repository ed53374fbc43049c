#pragma once
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

// The program's colours and drawing measures, shared by the window, its panels and its alerts.
namespace GlassStyle {

// Accent of action buttons, the selected language segment and the window's other accents.
inline const QColor green = QColor::fromRgbF(0.06f, 0.35f, 0.2f, 1.0f);
// Window contour, alert contour and work-panel contour.
inline const QColor contourMint = QColor::fromRgbF(0.2f, 0.75f, 0.45f, 1.0f);
// Background of work panels.
inline const QColor workPanelFill = QColor::fromRgbF(0.105f, 0.115f, 0.125f, 1.0f);

// Line width in points that covers whole device pixels at `scale`: max(round(1.5 × s), 1) ÷ s.
double frameLineWidth(double scale);
// The scale factor of the window showing `widget`; 2 when the widget has no native window yet.
double backingScale(const QWidget* widget);

// The interface font ("Inter" when installed) at `pixelSize` logical pixels and `weight`.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// A rounded rectangle; Qt draws circular corners where the design asks for continuous ones.
QPainterPath roundedRect(const QRectF& rect, double radius);

// The dark palette the window, its views and its small windows are drawn with.
void applyDarkPalette(QWidget* widget);

} // namespace GlassStyle

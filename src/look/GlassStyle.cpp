#include "look/GlassStyle.h"

#include <QFontDatabase>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace GlassStyle {

double frameLineWidth(double scale)
{
    // std::round rounds halves away from zero, as the pixel rule requires.
    return std::max(std::round(1.5 * scale), 1.0) / scale;
}

double backingScale(const QWidget* widget)
{
    if (!widget)
        return 2.0;
    const QWidget* window = widget->window();
    if (!window || !window->windowHandle())
        return 2.0;
    return window->windowHandle()->devicePixelRatio();
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    static const bool interInstalled = QFontDatabase::families().contains(QStringLiteral("Inter"));
    QFont font = interInstalled ? QFont(QStringLiteral("Inter")) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0)
        return path;
    const double limited = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, limited, limited);
    return path;
}

} // namespace GlassStyle

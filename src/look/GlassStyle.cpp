/*
 * Supplies the line width, font, rounded shape and dark palette that the styles, frames and menus
 * draw with. The functions are independent of each other, and the only thing kept between calls is
 * whether the preferred font is installed.
 */
#include "look/GlassStyle.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace GlassStyle {

// Scale 1 gives 2 pixels, so 2 points; scale 2 gives 3 pixels, so 1.5 points. The lower bound of 1
// keeps the line from rounding away at small scales. The scale must not be 0, as it is the
// divisor.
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
    // Looked up once per run, so a font added after the first call is not noticed.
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
    // A radius over half the shorter side is cut to it: 40 × 10 with radius 20 is drawn with 5.
    // The size check above keeps the upper bound of clamp from falling below its lower one.
    const double limited = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, limited, limited);
    return path;
}

void applyDarkPalette(QWidget* widget)
{
    // Starts from the widget's present palette, so roles not set below keep their colours.
    QPalette palette = widget->palette();
    const QColor white(Qt::white);
    QColor white40 = white, white55 = white;
    white40.setAlphaF(0.4f);
    white55.setAlphaF(0.55f); // the secondary text level
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
                            QPalette::HighlightedText, QPalette::ToolTipText})
        palette.setColor(role, white);
    // Must come after the loop, since setColor without a group writes the disabled group too and
    // would overwrite these.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, white40);
    palette.setColor(QPalette::Disabled, QPalette::Text, white40);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, white40);
    palette.setColor(QPalette::Window, workPanelFill);
    palette.setColor(QPalette::Base, QColor(38, 42, 46));
    palette.setColor(QPalette::AlternateBase, QColor(46, 50, 54));
    palette.setColor(QPalette::Button, QColor(58, 62, 66));
    palette.setColor(QPalette::Light, QColor(90, 94, 98));
    palette.setColor(QPalette::Midlight, QColor(70, 74, 78));
    palette.setColor(QPalette::Mid, QColor(48, 52, 56));
    palette.setColor(QPalette::Dark, QColor(20, 22, 24));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    palette.setColor(QPalette::Highlight, green);
    palette.setColor(QPalette::ToolTipBase, workPanelFill);
    palette.setColor(QPalette::PlaceholderText, white55);
    palette.setColor(QPalette::Link, contourMint);
    widget->setPalette(palette);
}

} // namespace GlassStyle

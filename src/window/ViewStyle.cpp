/*
 * Builds the fonts, colours and small widgets of the views anew at each call and keeps no state,
 * so callers may change what they get without affecting each other. The font functions fix a size
 * and weight on top of GlassStyle::systemFont, and label() and rowButton() combine them with the
 * colours and the standard control style.
 */
#include "window/ViewStyle.h"

#include "look/GlassStyle.h"
#include "look/StandardControlStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace ViewStyle {

QFont body(QFont::Weight weight)
{
    return GlassStyle::systemFont(14, weight);
}

QFont headline()
{
    return GlassStyle::systemFont(13, QFont::DemiBold);
}

QFont callout(QFont::Weight weight)
{
    return GlassStyle::systemFont(12, weight);
}

QFont caption()
{
    return GlassStyle::systemFont(10);
}

QFont titleThree()
{
    return GlassStyle::systemFont(15, QFont::Bold);
}

QFont title()
{
    return GlassStyle::systemFont(22, QFont::Bold);
}

QColor primary(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

QColor secondary()
{
    // The secondary label level of a dark appearance: white at 55 %.
    return primary(0.55);
}

QColor systemGreen()
{
    return QColor(48, 209, 88);
}

QColor systemOrange()
{
    return QColor(255, 159, 10);
}

QColor systemRed()
{
    return QColor(255, 69, 58);
}

// Works on a copy of the widget's palette, so roles other than the two text roles keep their
// colours.
void setTextColor(QWidget* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* label(QFont font, const QColor& color, bool wrap, QWidget* parent)
{
    auto* made = new QLabel(parent);
    made->setFont(font);
    setTextColor(made, color);
    made->setWordWrap(wrap);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown literally.
    made->setTextFormat(Qt::PlainText);
    if (wrap)
        made->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return made;
}

QPushButton* rowButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    StandardControlStyle::apply(button);
    button->setFont(callout());
    // Push buttons inside a QDialog are auto-default, so Return could otherwise press one of them.
    button->setAutoDefault(false);
    button->setMinimumHeight(28);
    return button;
}

} // namespace ViewStyle

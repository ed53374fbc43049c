/*
 * Paints push buttons as a green rounded fill with a centred icon and label, and hands other
 * control elements to Fusion. apply attaches the shared style, the font and the radius for the
 * focus ring; Qt then asks sizeFromContents for the room and drawControl for the painting. The two
 * opacity functions turn the button's state into separate strengths for fill and label.
 */
#include "look/GreenActionStyle.h"

#include "look/FocusRing.h"
#include "look/GlassStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionButton>

GreenActionStyle::GreenActionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

GreenActionStyle* GreenActionStyle::instance()
{
    // The application deletes the style as its child; the QPointer then turns null, so a later
    // call builds a new one instead of returning a dangling pointer.
    static QPointer<GreenActionStyle> shared;
    if (!shared) {
        shared = new GreenActionStyle;
        shared->setParent(qApp);
    }
    return shared;
}

void GreenActionStyle::apply(QAbstractButton* button)
{
    if (!button)
        return;
    // setStyle takes no ownership, which is what lets many buttons share the one instance.
    button->setStyle(instance());
    button->setFont(GlassStyle::systemFont(14, QFont::DemiBold));
    button->setAttribute(Qt::WA_TranslucentBackground);
    button->setCursor(Qt::PointingHandCursor);
    FocusRing::setRadius(button, cornerRadius);
}

double GreenActionStyle::fillOpacity(bool enabled, bool pressed)
{
    // Disabled is tested first, so it wins over pressed.
    if (!enabled)
        return 0.35;
    return pressed ? 0.7 : 1.0;
}

double GreenActionStyle::labelOpacity(bool enabled)
{
    return enabled ? 1.0 : 0.55;
}

void GreenActionStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The cast gives null when the option is not a button option, and then there is no text or
    // icon to read.
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool pressed = option->state & State_Sunken;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = GlassStyle::green;
    // The opacity goes into the colour and not the painter, so fill and label can dim by different
    // amounts: 0.35 and 0.55 when disabled.
    fill.setAlphaF(float(fillOpacity(enabled, pressed)));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPath(GlassStyle::roundedRect(QRectF(option->rect), cornerRadius));

    // Icon and text as one centred group, the icon in front, like a label with a symbol.
    QFont font = widget ? widget->font() : GlassStyle::systemFont(14, QFont::DemiBold);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(button->text);
    const bool hasIcon = !button->icon.isNull();
    const QSize iconSize = hasIcon ? button->iconSize : QSize();
    const int gap = hasIcon && !button->text.isEmpty() ? 4 : 0;
    const int groupWidth = iconSize.width() + gap + textWidth;
    // With a button 120 wide, an icon of 16, a gap of 4 and text of 60, the group is 80 wide and
    // starts 20 from the left; the text then starts at 40.
    int x = option->rect.left() + (option->rect.width() - groupWidth) / 2;

    // Set only after the fill is drawn; from here on it dims both icon and text.
    painter->setOpacity(labelOpacity(enabled));
    if (hasIcon) {
        const QRect iconRect(QPoint(x, option->rect.top() + (option->rect.height() - iconSize.height()) / 2), iconSize);
        button->icon.paint(painter, iconRect);
        x += iconSize.width() + gap;
    }
    painter->setPen(Qt::white);
    const QRect textRect(x, option->rect.top(), textWidth + 1, option->rect.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, button->text);
    painter->restore();
}

void GreenActionStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    // The keyboard focus is shown by the window's own ring (FocusRing) around the button.
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize GreenActionStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                         const QWidget* widget) const
{
    if (type != CT_PushButton)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    // The padding is added to the bare contents without asking Fusion: 60 × 17 becomes 88 × 31.
    return contentsSize + QSize(2 * horizontalPadding, 2 * verticalPadding);
}

/*
 * Draws check box indicators and push buttons for dark panels and leaves other elements to Fusion.
 * apply attaches the one shared style to a control and tells the focus ring which corner radius to
 * follow; applyDestructive marks the button with a dynamic property before that. The style holds
 * no data per button, so drawButton reads the mark at paint time to choose the label's colour.
 */
#include "look/StandardControlStyle.h"

#include "look/FocusRing.h"
#include "look/GlassStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

constexpr const char* destructiveProperty = "parvelaDestructive";
// Also the base of the ring radius that apply gives to controls other than push buttons: 3.5 + 1 =
// 4.5.
constexpr double indicatorRadius = 3.5;
constexpr double buttonRadius = 6;
constexpr int buttonHorizontalPadding = 16;
constexpr int buttonVerticalPadding = 6;

QColor white(double alpha)
{
    QColor color(Qt::white);
    color.setAlphaF(float(alpha));
    return color;
}

void drawCheckBox(const QStyleOption* option, QPainter* painter)
{
    const bool enabled = option->state & QStyle::State_Enabled;
    // A partly checked box (State_NoChange) counts as on and gets the same tick.
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    // Half a pixel in, the outline of width 1 covers whole pixels: for a side from 0 to 16 its
    // lines are centred on 0.5 and 15.5.
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(enabled ? 1.0 : 0.45);
    if (on) {
        painter->setPen(Qt::NoPen);
        // lighter(135) multiplies the colour's HSV value by 1.35, here from 0.35 to about 0.47, so
        // the box stands out from the dark panel.
        painter->setBrush(GlassStyle::green.lighter(135));
        painter->drawPath(GlassStyle::roundedRect(box, indicatorRadius));
        QPainterPath check;
        // The points are shares of the box, so the tick scales with it: in a box of 10 it runs
        // from (2.4, 5.2) down to (4.3, 7.2) and up to (7.7, 3).
        check.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        check.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
        check.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.3);
        painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(check);
    } else {
        painter->setPen(QPen(white(0.38), 1));
        painter->setBrush(white(0.09));
        painter->drawPath(GlassStyle::roundedRect(box, indicatorRadius));
    }
    painter->restore();
}

void drawButton(const QStyleOptionButton* button, QPainter* painter, const QWidget* widget)
{
    const bool enabled = button->state & QStyle::State_Enabled;
    const bool pressed = button->state & QStyle::State_Sunken;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(white(pressed ? 0.3 : 0.18));
    painter->drawPath(GlassStyle::roundedRect(QRectF(button->rect), buttonRadius));
    // Set after the fill, so a disabled button keeps its plate and only the label dims.
    painter->setOpacity(enabled ? 1.0 : 0.5);
    painter->setPen(StandardControlStyle::isDestructive(widget) ? StandardControlStyle::destructiveRed : QColor(Qt::white));
    // Without a widget the painter's own font stays, and the label is white because isDestructive
    // answers false for null.
    if (widget)
        painter->setFont(widget->font());
    painter->drawText(button->rect, Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
    painter->restore();
}

} // namespace

StandardControlStyle::StandardControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

StandardControlStyle* StandardControlStyle::instance()
{
    // Turns null when the application deletes the style, so the next call makes a new one.
    static QPointer<StandardControlStyle> shared;
    if (!shared) {
        shared = new StandardControlStyle;
        shared->setParent(qApp);
    }
    return shared;
}

void StandardControlStyle::apply(QWidget* control)
{
    if (!control)
        return;
    control->setStyle(instance());
    // The ring follows the push button's rounded shape; around a check box it frames box and title.
    FocusRing::setRadius(control, control->inherits("QPushButton") ? buttonRadius : indicatorRadius + 1);
}

void StandardControlStyle::applyDestructive(QWidget* button)
{
    if (!button)
        return;
    // Set first, so the mark is in place when the style that reads it takes over.
    button->setProperty(destructiveProperty, true);
    apply(button);
}

bool StandardControlStyle::isDestructive(const QWidget* button)
{
    // An unset property reads as an invalid QVariant, whose toBool is false, so unmarked buttons
    // count as ordinary.
    return button && button->property(destructiveProperty).toBool();
}

void StandardControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                         const QWidget* widget) const
{
    // Only the box is replaced; Fusion still draws the check box's title and calls back here for
    // the indicator.
    if (element == PE_IndicatorCheckBox)
        return drawCheckBox(option, painter);
    if (element == PE_FrameFocusRect)
        return; // the window's own ring (FocusRing) shows the keyboard focus
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void StandardControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Taking the whole element means Fusion's separate steps for bevel and label don't run for
    // push buttons.
    if (element == CE_PushButton && button)
        return drawButton(button, painter, widget);
    QProxyStyle::drawControl(element, option, painter, widget);
}

int StandardControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Width and height share one value to keep the box square. Fusion places the title by these
    // metrics, so a change moves the title as well.
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
        return indicatorSide;
    if (metric == PM_CheckBoxLabelSpacing)
        return 7;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize StandardControlStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                             const QWidget* widget) const
{
    // Contents of 60 × 17 become 92 × 29; Fusion's own minimum sizes don't apply.
    if (type == CT_PushButton)
        return contentsSize + QSize(2 * buttonHorizontalPadding, 2 * buttonVerticalPadding);
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

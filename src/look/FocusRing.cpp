#include "look/FocusRing.h"

#include "look/GlassStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

namespace {

constexpr const char* enabledProperty = "parvelaFocusRing";
constexpr const char* radiusProperty = "parvelaFocusRingRadius";
constexpr double defaultRadius = 6;

bool ringAllowedIn(const QWidget* control)
{
    for (const QWidget* widget = control; widget; widget = widget->parentWidget()) {
        if (widget->property(enabledProperty).toBool())
            return true;
    }
    return false;
}

bool fromKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Where the ring can be drawn whole: the nearest ancestor that holds the ring's rectangle, but never
// outside a scrolling area's viewport, so a ring scrolled out of view is cut like its control.
QWidget* ringParent(QWidget* control)
{
    QWidget* parent = control->parentWidget();
    while (parent) {
        const QRect ring = QRect(control->mapTo(parent, QPoint(0, 0)), control->size())
                               .adjusted(-FocusRing::margin, -FocusRing::margin, FocusRing::margin, FocusRing::margin);
        const bool viewport = qobject_cast<QAbstractScrollArea*>(parent->parentWidget())
                              && static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
        if (parent->rect().contains(ring) || viewport || parent->isWindow() || !parent->parentWidget())
            return parent;
        parent = parent->parentWidget();
    }
    return control->parentWidget();
}

} // namespace

FocusRing::FocusRing() : QWidget(nullptr)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("focusRing"));
}

FocusRing& FocusRing::instance()
{
    static QPointer<FocusRing> ring;
    if (!ring) {
        ring = new FocusRing;
        // Sees every focus change of the application; keeps track of the control's position too.
        qApp->installEventFilter(ring);
    }
    return *ring;
}

void FocusRing::enable(QWidget* root)
{
    if (!root)
        return;
    root->setProperty(enabledProperty, true);
    instance();
}

void FocusRing::setRadius(QWidget* control, double radius)
{
    if (control)
        control->setProperty(radiusProperty, radius);
}

FocusRing* FocusRing::shown()
{
    FocusRing& ring = instance();
    return ring.control_ && ring.isVisible() ? &ring : nullptr;
}

void FocusRing::follow(QWidget* control)
{
    release();
    control_ = control;
    QWidget* parent = ringParent(control);
    setParent(parent);
    // The control and every widget between it and the ring's parent can move it.
    for (QWidget* widget = control; widget && widget != parent; widget = widget->parentWidget())
        watched_ << widget;
    place();
    show();
}

void FocusRing::release()
{
    watched_.clear();
    control_ = nullptr;
    hide();
}

void FocusRing::place()
{
    if (!control_ || !parentWidget())
        return;
    const QPoint origin = control_->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(origin, control_->size()).adjusted(-margin, -margin, margin, margin));
    setVisible(control_->isVisible());
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched->isWidgetType())
            focusEntered(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
        break;
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Leaving the window keeps the ring for the moment the window comes back.
        if (watched == control_ && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            release();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (control_ && watched->isWidgetType() && watched_.contains(static_cast<QWidget*>(watched)))
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::focusEntered(QWidget* widget, Qt::FocusReason reason)
{
    if (fromKeyboard(reason) && ringAllowedIn(widget))
        follow(widget);
    else if (reason != Qt::ActiveWindowFocusReason || widget != control_)
        release();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    if (!control_)
        return;
    const double radius = control_->property(radiusProperty).isValid() ? control_->property(radiusProperty).toDouble()
                                                                         : defaultRadius;
    const double half = lineWidth / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(GlassStyle::contourMint, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(GlassStyle::roundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius + margin - half));
}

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

// The ring of the moment; null once it died with the widgets it stood in, and while it dies (its
// destruction sends events too, when it is a FocusRing no longer).
QPointer<QWidget>& ringHolder()
{
    static QPointer<QWidget> ring;
    return ring;
}

FocusRing* currentRing()
{
    return qobject_cast<FocusRing*>(ringHolder().data());
}

} // namespace

class FocusRing::Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a focus change can call for a ring; every other event concerns the present one.
        FocusRing* ring = event->type() == QEvent::FocusIn ? &FocusRing::instance() : currentRing();
        if (ring)
            ring->observe(watched, event);
        return QObject::eventFilter(watched, event);
    }
};

FocusRing::FocusRing() : QWidget(nullptr)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("focusRing"));
}

FocusRing& FocusRing::instance()
{
    static QPointer<Watcher> watcher;
    if (!watcher) {
        // Sees every focus change of the application; keeps track of the control's position too.
        watcher = new Watcher(qApp);
        qApp->installEventFilter(watcher);
    }
    if (!currentRing())
        ringHolder() = new FocusRing;
    return *currentRing();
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
    FocusRing* ring = currentRing();
    return ring && ring->control_ && ring->isVisible() ? ring : nullptr;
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

void FocusRing::observe(QObject* watched, QEvent* event)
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

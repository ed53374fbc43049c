/*
 * Cuts a window to the shape of two rounded panes with a mask and draws a thin contour along their
 * edge. studioFrame does the work for one moment: it takes the view's rectangle in window
 * coordinates, builds mask and contour from the same panes function, and finds its contour again
 * by object name among the window's children. installStudioFrame adds a watcher owned by the view,
 * which repeats that call on geometry, show, screen and parent events of the view and its window.
 */
#include "look/StudioFrame.h"

#include "look/GlassStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <algorithm>

namespace StudioFrame {

// For a view 1000 wide at x 0 the sidebar spans 0 to 190 and the main pane 194 to 1000. Below a
// width of 194 the main pane's width stays at 0 before the inset. The radii shrink with the inset
// so that inner and outer curves stay concentric.
QPainterPath panes(const QRectF& r, double inset)
{
    QPainterPath path;
    const QRectF sidebar(r.left(), r.top(), sidebarWidth, r.height());
    const QRectF main(r.left() + mainPaneOffset, r.top(), std::max(r.width() - mainPaneOffset, 0.0), r.height());
    const QMarginsF in(inset, inset, inset, inset);
    path.addPath(GlassStyle::roundedRect(sidebar.marginsRemoved(in), 22 - inset));
    path.addPath(GlassStyle::roundedRect(main.marginsRemoved(in), 26 - inset));
    return path;
}

} // namespace StudioFrame

namespace {

// Draws the contour above everything else in the window; clicks pass through it.
class StudioContour : public QWidget {
public:
    explicit StudioContour(QWidget* window) : QWidget(window)
    {
        setObjectName(QLatin1String(StudioFrame::contourName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Hides QWidget::update(), so the repaint has to be requested by the qualified name.
    void update(const QPainterPath& path, const QColor& color, double width)
    {
        path_ = path;
        color_ = color;
        width_ = width;
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color_, width_);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path_);
    }

private:
    QPainterPath path_;
    QColor color_;
    double width_ = 1;
};

// Name and type must both match. A new contour is a child of the window, which deletes it.
StudioContour* contourOf(QWidget* window)
{
    for (QObject* child : window->children()) {
        if (child->objectName() == QLatin1String(StudioFrame::contourName)) {
            if (auto* contour = dynamic_cast<StudioContour*>(child))
                return contour;
        }
    }
    return new StudioContour(window);
}

class StudioFrameWatcher : public QObject {
public:
    StudioFrameWatcher(QWidget* view, const QColor& color) : QObject(view), view_(view), color_(color)
    {
        view->installEventFilter(this);
        watchWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
        case QEvent::ParentChange:
            if (view_) {
                // The view may now sit in another window, so the filter moves there before the
                // frame is applied.
                if (watched == view_.data() && event->type() == QEvent::ParentChange)
                    watchWindow();
                studioFrame(view_, color_);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watchWindow()
    {
        QWidget* window = view_->window();
        if (window == window_.data())
            return;
        if (window_)
            window_->removeEventFilter(this);
        window_ = window;
        // A view that is its own window already has the filter from the constructor.
        if (window_ && window_ != view_)
            window_->installEventFilter(this);
    }

    QPointer<QWidget> view_;
    QPointer<QWidget> window_;
    QColor color_;
};

} // namespace

void studioFrame(QWidget* view, const QColor& color)
{
    if (!view)
        return;
    QWidget* window = view->window();
    if (!window)
        return;
    const QRectF r(view->mapTo(window, QPoint(0, 0)), QSizeF(view->size()));
    const double width = GlassStyle::frameLineWidth(GlassStyle::backingScale(view));

    // The mask consists of whole pixels, so its curves are stepped; the antialiased contour is
    // drawn along them.
    QRegion mask;
    for (const QPolygonF& pane : StudioFrame::panes(r, 0).toFillPolygons())
        mask += QRegion(pane.toPolygon(), Qt::WindingFill);
    window->setMask(mask);

    StudioContour* contour = contourOf(window);
    contour->setGeometry(window->rect());
    // A stroke lies half on each side of its path. With a width of 1 the path is inset by 0.5 and
    // the line covers 0 to 1, inside the mask.
    contour->update(StudioFrame::panes(r, width / 2), color, width);
    // Children added to the window since the last run would otherwise lie above the contour.
    contour->raise();
    contour->show();
}

void installStudioFrame(QWidget* view, const QColor& color)
{
    if (!view)
        return;
    new StudioFrameWatcher(view, color);
    studioFrame(view, color);
}

#pragma once
#include <QPointer>
#include <QWidget>

// The visible keyboard focus: a ring in the window's contour green around the control that took the
// focus from the keyboard (Tab, Shift-Tab, a shortcut). A click moves the focus without a ring, as the
// platform the design follows does it. Shown only inside widgets that opted in with `enable`.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 3;        // between the control's edge and the ring's outer edge
    static constexpr double lineWidth = 2;

    // Lets every control inside `root` (a window, a view or a dialog) show the ring.
    static void enable(QWidget* root);
    // The corner radius of `control`'s own shape; the ring follows it at `margin` (default 6).
    static void setRadius(QWidget* control, double radius);
    // The ring shown at the moment; null while no control has keyboard focus.
    static FocusRing* shown();
    // The control the ring surrounds.
    QWidget* control() const { return control_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Watches the application's focus changes for the ring. Kept apart from the ring because the
    // ring lives inside the widgets it surrounds and dies with them (rows replaced by a new scan, a
    // closed notice); the watcher outlives them and makes a new ring when the next one is needed.
    class Watcher;

    FocusRing();
    static FocusRing& instance();
    void observe(QObject* watched, QEvent* event);
    void focusEntered(QWidget* widget, Qt::FocusReason reason);
    void follow(QWidget* control);
    void release();
    void place();

    QPointer<QWidget> control_;
    QList<QPointer<QWidget>> watched_;
};

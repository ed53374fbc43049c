#pragma once
#include <QWidget>

// The mint contour around the program's alerts: a rounded rectangle (radius 22) drawn just inside
// the alert's edge at the frame line width. It never takes a click, so the alert's buttons work.
class ParvelaPopupFrame : public QWidget {
    Q_OBJECT
public:
    explicit ParvelaPopupFrame(QWidget* alert);

    // Lays `alert` out and adds a frame covering all of it, above its controls, that follows its
    // size. Returns the frame, or null when there is no alert.
    static ParvelaPopupFrame* install(QWidget* alert);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

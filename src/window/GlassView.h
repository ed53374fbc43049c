#pragma once
#include <QWidget>

class QPainter;
class QPainterPath;

// The translucent dark material behind the window's panes. On Linux the window system cannot be
// asked for a blur, so the material is a translucent dark fill over whatever lies behind the window.
// Placing it in a window makes that window translucent and titles it "parVELA".
class GlassView : public QWidget {
    Q_OBJECT
public:
    explicit GlassView(QWidget* parent = nullptr);

    // Fills `shape` with the material; used by every glass surface so they all look alike.
    static void paintMaterial(QPainter& painter, const QPainterPath& shape);
    // Makes `window` non-opaque with a clear background and titles it "parVELA".
    static void configureWindow(QWidget* window);

protected:
    // The shape the material fills; the whole rectangle here.
    virtual QPainterPath shape() const;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// The translucent material as a plain view holding one GlassView; nothing to configure.
class WindowGlass : public QWidget {
    Q_OBJECT
public:
    explicit WindowGlass(QWidget* parent = nullptr);
};

// A glass panel with rounded corners that clips its own drawing to its shape. `drawContour` false
// (what the main window uses) strokes the border in a clear colour, so only the glass shows.
class LiquidPanel : public GlassView {
    Q_OBJECT
public:
    explicit LiquidPanel(double radius, bool drawContour = false, QWidget* parent = nullptr);

    double radius() const { return radius_; }
    bool drawsContour() const { return drawContour_; }

protected:
    QPainterPath shape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    bool drawContour_;
};

// A dark panel with the mint contour just inside its rounded edge; the contour takes no clicks.
class WorkPanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkPanel(double radius, QWidget* parent = nullptr);

    // Fills `rect` with the work-panel colour and strokes the contour 0.625 inside its edge.
    static void paint(QPainter& painter, const QRectF& rect, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

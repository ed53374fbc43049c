#pragma once
#include <QProxyStyle>

class QWidget;

// The platform's standard controls in the window's dark appearance: check boxes as small rounded
// boxes, filled with the window's green tint and a white check mark when on; push buttons as
// grey rounded buttons with white labels (used where a button is not the green action).
class StandardControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int indicatorSide = 14;

    // The one shared style, owned by the application.
    static StandardControlStyle* instance();
    // Gives `control` (a check box or push button) this style.
    static void apply(QWidget* control);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;

private:
    StandardControlStyle();
};

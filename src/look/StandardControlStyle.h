#pragma once
#include <QColor>
#include <QProxyStyle>

class QWidget;

// The platform's standard controls in the window's dark appearance: check boxes as small rounded
// boxes, filled with the window's green tint and a white check mark when on; push buttons as
// grey rounded buttons with white labels (used where a button is not the green action).
class StandardControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int indicatorSide = 14;
    // The label of a button that removes something for good (the platform's red, dark appearance).
    static inline const QColor destructiveRed = QColor::fromRgbF(1.0f, 0.41f, 0.38f, 1.0f);

    // The one shared style, owned by the application.
    static StandardControlStyle* instance();
    // Gives `control` (a check box or push button) this style.
    static void apply(QWidget* control);
    // Gives `button` this style with its label in the destructive red: a plain button for an
    // action that removes something, never mistaken for the green primary one.
    static void applyDestructive(QWidget* button);
    // Whether `button` was given the destructive label.
    static bool isDestructive(const QWidget* button);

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

#pragma once
#include <QProxyStyle>

class QAbstractButton;

// The main window's primary button: white semibold 14 label, 14 × 7 padding, a rounded green
// fill at opacity 1, 0.7 while pressed and 0.35 when disabled; the label dims to 0.55 when disabled.
// Only push buttons are restyled; every other control keeps the application's style.
class GreenActionStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 7;
    static constexpr double cornerRadius = 7;

    // The one shared style, owned by the application.
    static GreenActionStyle* instance();
    // Gives `button` this style and its label font; call once per button.
    static void apply(QAbstractButton* button);

    static double fillOpacity(bool enabled, bool pressed);
    static double labelOpacity(bool enabled);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;

private:
    GreenActionStyle();
};

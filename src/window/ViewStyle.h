#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The text styles and colours of the main window's views (dark appearance). Views call these at
// every refresh; nothing here remembers a text.
namespace ViewStyle {

QFont body(QFont::Weight weight = QFont::Normal); // 14, the window's default
QFont headline();                               // 13 semibold
QFont callout(QFont::Weight weight = QFont::Normal); // 12
QFont caption();                                // 10
QFont titleThree();                             // 15 bold
QFont title();                                  // 22 bold

QColor primary(double opacity = 1.0);           // white
QColor secondary();                             // white at the secondary level
QColor systemGreen();                           // the platform's standard green (dark appearance)
QColor systemOrange();                          // the platform's standard orange (dark appearance)
QColor systemRed();                             // the platform's standard red (dark appearance)

// Sets the colour `label` draws its text in.
void setTextColor(QWidget* label, const QColor& color);
// A label in `font` and `color`; wrapping labels take the height they need and never truncate.
QLabel* label(QFont font, const QColor& color, bool wrap = false, QWidget* parent = nullptr);
// A small push button of a row or card: the standard control style, callout text, 28 high, never
// the default button.
QPushButton* rowButton(QWidget* parent);


} // namespace ViewStyle

#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// A title with a symbol in front of it, both in one colour (a label with an icon).
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(QString symbol, QFont font, const QColor& color = Qt::white, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    void setColor(const QColor& color);
    QLabel* textLabel() const { return text_; }

private:
    void drawSymbol();

    QString symbol_;
    QColor color_;
    QLabel* icon_;
    QLabel* text_;
};

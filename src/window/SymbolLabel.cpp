/*
 * Puts a tinted symbol in front of a text and keeps both in one colour. Changing the symbol or the
 * colour redraws the pixmap through drawSymbol(), while a new text leaves it as it is.
 */
#include "window/SymbolLabel.h"

#include "look/SymbolIcon.h"
#include "window/ViewStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

SymbolLabel::SymbolLabel(QString symbol, QFont font, const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    text_ = ViewStyle::label(font, color, false, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    // Comes last because drawSymbol() uses both labels and takes its size from the text's font.
    drawSymbol();
}

void SymbolLabel::setText(const QString& text)
{
    text_->setText(text);
}

QString SymbolLabel::text() const
{
    return text_->text();
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    drawSymbol();
}

void SymbolLabel::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    ViewStyle::setTextColor(text_, color);
    drawSymbol();
}

void SymbolLabel::drawSymbol()
{
    // The symbol matches the cap height of the text it stands in front of, as symbols in labels do.
    const int side = QFontMetrics(text_->font()).height() - 2;
    // The side is the font's line height less 2, so a height of 18 gives a square of 16.
    icon_->setFixedSize(side, side);
    icon_->setPixmap(SymbolIcon::pixmap(symbol_, QSize(side, side), color_, devicePixelRatioF()));
}

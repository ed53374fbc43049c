#pragma once
// Reading the look off offscreen renderings: shared by the look's tests and the window's glass tests.
#include "look/GlassStyle.h"
#include "support/BuildFolder.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <cstdlib>

// Where a rendering called `name` is saved for people to look at.
inline QString renderingPath(const char* name)
{
    return QString::fromStdString((renderingsFolder() / name).string());
}

// `widget` with its children over a fully transparent ground.
inline QImage transparentRendering(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Close enough to the contour's mint to be its line, whatever antialiasing did to it.
inline bool isMint(const QColor& color)
{
    return std::abs(color.red() - GlassStyle::contourMint.red()) < 12
        && std::abs(color.green() - GlassStyle::contourMint.green()) < 12
        && std::abs(color.blue() - GlassStyle::contourMint.blue()) < 12;
}

/*
 * Turns SVG templates from the embedded resources into icons and pixmaps of one colour. Both ways
 * go through tintedSvg, which writes the colour into the SVG text before QSvgRenderer parses it.
 * An icon keeps only name and colour and renders anew at each paint, while pixmap renders once for
 * a given size and scale. The resources must be registered before a path below ":/icons" is read,
 * so the functions that read there call ensureResources first.
 */
#include "look/SymbolIcon.h"

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library, so the linker would drop them unless asked for by name.
static void initSymbolResources()
{
    // The macro cannot be used inside a namespace, which is why this function stands outside the
    // one below.
    Q_INIT_RESOURCE(parvela_icons);
}

namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

void ensureResources()
{
    // The initialiser of a local static runs once, even when several threads arrive together.
    static const bool done = (initSymbolResources(), true);
    (void)done;
}

// The symbol's SVG with its template colour replaced by `color`; empty when unknown.
QByteArray tintedSvg(const QString& name, const QColor& color)
{
    ensureResources();
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // HexRgb carries no alpha, so a translucent colour puts it on the root element instead: white
    // at 0.5 gives "#ffffff" and opacity="0.5".
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    if (color.alphaF() < 1.0)
        svg.replace("<svg ", QByteArray("<svg opacity=\"") + QByteArray::number(color.alphaF()) + "\" ");
    return svg;
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color) : name_(std::move(name)), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = color_;
        // Scales the alpha the colour already has: 0.8 becomes 0.44 when disabled.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.55f);
        QSvgRenderer renderer(tintedSvg(name_, color));
        if (renderer.isValid())
            renderer.render(painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new QPixmap has undefined contents, and the symbol covers only part of it.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(name_, color_); }
    QString key() const override { return QStringLiteral("parvela-symbol"); }
    QString iconName() override { return name_; }

private:
    QString name_;
    QColor color_;
};

} // namespace

namespace SymbolIcon {

QStringList names()
{
    ensureResources();
    QStringList result;
    // Cuts off ".svg", so "info.circle.svg" is listed as "info.circle".
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files))
        result << file.chopped(4);
    return result;
}

bool exists(const QString& name)
{
    ensureResources();
    return QFile::exists(resourcePath(name));
}

QIcon icon(const QString& name, const QColor& color)
{
    // An icon holding an engine would not report itself as null, so an unknown name is turned away
    // here.
    if (!exists(name))
        return {};
    return QIcon(new SymbolIconEngine(name, color));
}

QPixmap pixmap(const QString& name, const QSize& size, const QColor& color, double devicePixelRatio)
{
    QSvgRenderer renderer(tintedSvg(name, color));
    if (!renderer.isValid())
        return {};
    // A size of 16 × 16 at ratio 2 gives 32 × 32 device pixels; the painter still works in logical
    // units, so the symbol is rendered into 16 × 16.
    QPixmap result(size * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return result;
}

} // namespace SymbolIcon

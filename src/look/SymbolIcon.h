#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The program's own symbols ("square.grid.2x2", "info.circle", "sparkles" …), drawn as small SVGs
// and looked up by their symbol names. Symbols are one-colour templates tinted when drawn.
namespace SymbolIcon {

// Every symbol name the set holds.
QStringList names();
// True when `name` is in the set.
bool exists(const QString& name);
// The symbol tinted in `color`, sharp at every size; a null icon for an unknown name.
QIcon icon(const QString& name, const QColor& color = Qt::white);
// The symbol rendered at `size` logical pixels for `devicePixelRatio`; a null pixmap when unknown.
QPixmap pixmap(const QString& name, const QSize& size, const QColor& color = Qt::white, double devicePixelRatio = 1);

} // namespace SymbolIcon

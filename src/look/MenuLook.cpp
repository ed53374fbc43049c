/*
 * Dresses a menu in the shared dark palette, fills its background from it and sets the font.
 */
#include "look/MenuLook.h"

#include "look/GlassStyle.h"

#include <QWidget>

namespace MenuLook {

void apply(QWidget* menu)
{
    if (!menu)
        return;
    GlassStyle::applyDarkPalette(menu);
    menu->setAutoFillBackground(true);
    menu->setFont(GlassStyle::systemFont(13));
}

} // namespace MenuLook

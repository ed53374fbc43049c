#pragma once
class QWidget;

// The window's look for its menus (context menus, the application menu). A menu is a window of its
// own and takes no palette from the widget it opens from, so without this it is drawn in the
// toolkit's light default, where the window's white symbols vanish.
namespace MenuLook {

// Gives `menu` the dark panel, white items, the green highlight and the window's font.
void apply(QWidget* menu);

} // namespace MenuLook

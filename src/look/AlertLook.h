#pragma once
class QAbstractButton;
class QWidget;

// The window's look for the program's small windows (alerts, notices, update panels): the dark work
// panel, the window's font, the program's icon in place of the generic symbols, the default button
// green and the others in the standard dark style,
// the mint contour with rounded corners, and the visible keyboard focus.
namespace AlertLook {

// Applies the look to `dialog` and to the buttons it has now; call once its buttons exist.
void apply(QWidget* dialog);
// Gives `button` the green action style when it is the dialog's default, the standard one otherwise.
void styleButton(QAbstractButton* button, bool isDefault);

} // namespace AlertLook

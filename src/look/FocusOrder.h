#pragma once
#include <QList>

class QWidget;

// Keyboard focus in reading order: the controls inside a view in the order its layouts place them
// (left to right, top to bottom), whenever they were made, so rows added by a later scan come
// before the controls below them.
namespace FocusOrder {

// The visible, enabled controls inside `root` that Tab can reach, in reading order.
QList<QWidget*> controls(QWidget* root);
// The control after (or before, `forward` false) `current`; wraps around; the first (or last)
// one when `current` is none of them; null when `root` holds none.
QWidget* following(QWidget* root, QWidget* current, bool forward);

} // namespace FocusOrder

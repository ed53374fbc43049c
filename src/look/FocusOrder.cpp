/*
 * Walks a widget tree depth first and lists the widgets Tab can reach, by layout position rather
 * than creation order. collect and collectChildren call each other down the tree; following then
 * steps through that list, which is rebuilt on each call.
 */
#include "look/FocusOrder.h"

#include <QLayout>
#include <QSet>
#include <QWidget>

namespace FocusOrder {

namespace {

bool reachable(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

void collect(QWidget* widget, QList<QWidget*>& found);

void collectLayout(QLayout* layout, QList<QWidget*>& found, QSet<QWidget*>& visited)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) {
            // Marked even if collect then skips it, so the later pass over children() doesn't
            // visit it a second time.
            visited.insert(child);
            collect(child, found);
        } else if (QLayout* inner = item->layout()) {
            collectLayout(inner, found, visited);
        }
    }
}

// The children of `widget` as its layout places them; children placed without a layout (a
// scrolling area's content, overlays) follow in the order they were made.
void collectChildren(QWidget* widget, QList<QWidget*>& found)
{
    QSet<QWidget*> visited;
    if (QLayout* layout = widget->layout())
        collectLayout(layout, found, visited);
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !visited.contains(child))
            collect(child, found);
    }
}

void collect(QWidget* widget, QList<QWidget*>& found)
{
    // A hidden widget ends its whole branch, while a disabled or unfocusable one is left out
    // itself but its children are still searched.
    if (!widget->isVisible())
        return;
    if (reachable(widget))
        found << widget;
    collectChildren(widget, found);
}

} // namespace

QList<QWidget*> controls(QWidget* root)
{
    QList<QWidget*> found;
    if (root)
        collectChildren(root, found);
    return found;
}

QWidget* following(QWidget* root, QWidget* current, bool forward)
{
    const QList<QWidget*> order = controls(root);
    if (order.isEmpty())
        return nullptr;
    const qsizetype at = order.indexOf(current);
    if (at < 0)
        return forward ? order.first() : order.last();
    const qsizetype count = order.size();
    // Adding count - 1 steps back without a negative remainder: with 4 controls, going back from 0
    // gives 3 % 4 = 3.
    return order[(at + (forward ? 1 : count - 1)) % count];
}

} // namespace FocusOrder

/*
 * Sets up the panel's padded, top-aligned column; the size policy keeps its height from shrinking
 * below the content.
 */
#include "window/Card.h"

#include <QVBoxLayout>

Card::Card(QWidget* parent) : WorkPanel(radius, parent)
{
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(padding, padding, padding, padding);
    content_->setSpacing(spacing);
    content_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

/*
 * Lays out one backup as icon, text column and two buttons, and reports clicks by signal instead
 * of acting on them. The constructor builds the widgets once; refresh() sets their texts and
 * decides which buttons answer, so it has to run again after a change of language. The mark is
 * separate state: setMarked() switches the label and asks for a repaint, and paintEvent() draws
 * the green frame behind the children.
 */
#include "window/BackupRow.h"

#include "language/AppLanguage.h"
#include "look/GlassStyle.h"
#include "look/StandardControlStyle.h"
#include "window/BackupTexts.h"
#include "window/BundleIcon.h"
#include "window/ElidedLabel.h"
#include "window/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int iconSide = 34;
constexpr double markRadius = 12;

} // namespace

// The signals pass a reference to the row's own entry, which lives only as long as the row. A slot
// that may destroy the row has to copy the entry first.
BackupRow::BackupRow(BackupCatalog::Entry entry, QWidget* parent) : QWidget(parent), entry_(std::move(entry))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    BundleIconLoader::shared().show(icon, entry_.copy, iconSide);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    name_ = ViewStyle::label(ViewStyle::body(QFont::Medium), ViewStyle::primary(), false, this);
    heading->addWidget(name_);
    mark_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::systemOrange(), false, this);
    // Has to agree with the initial marked_ = false, since setMarked(false) returns early and
    // would not hide the label.
    mark_->setVisible(false);
    heading->addWidget(mark_);
    heading->addStretch(1);
    column->addLayout(heading);
    origin_ = new ElidedLabel(this);
    origin_->setFont(ViewStyle::caption());
    ViewStyle::setTextColor(origin_, ViewStyle::primary(0.76));
    column->addWidget(origin_);
    details_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::primary(0.82), false, this);
    column->addWidget(details_);
    row->addLayout(column, 1);

    restore_ = ViewStyle::rowButton(this);
    connect(restore_, &QPushButton::clicked, this, [this] { emit restoreRequested(entry_); });
    delete_ = ViewStyle::rowButton(this);
    StandardControlStyle::applyDestructive(delete_);
    connect(delete_, &QPushButton::clicked, this, [this] { emit deleteRequested(entry_); });
    row->addWidget(restore_, 0, Qt::AlignVCenter);
    row->addWidget(delete_, 0, Qt::AlignVCenter);
    // Fills in the texts, which are set nowhere else, so the row is complete before it is first
    // shown.
    refresh(true);
}

void BackupRow::refresh(bool enabled)
{
    const bool english = AppLanguage::english();
    name_->setText(QString::fromStdString(entry_.name));
    origin_->setText(BackupTexts::origin(entry_, english));
    details_->setText(BackupTexts::details(entry_, english));
    mark_->setText(BackupTexts::interruptedTag(english));
    restore_->setText(BackupTexts::restoreButton(english));
    delete_->setText(BackupTexts::deleteButton(english));
    // An older backup does not say where it belongs.
    restore_->setEnabled(enabled && !entry_.origin.empty());
    delete_->setEnabled(enabled);
}

// An unchanged value returns at once and costs no repaint. The label shows or hides itself, but
// the frame is painted by the row and needs update().
void BackupRow::setMarked(bool marked)
{
    if (marked_ == marked)
        return;
    marked_ = marked;
    mark_->setVisible(marked);
    update();
}

void BackupRow::paintEvent(QPaintEvent*)
{
    if (!marked_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = GlassStyle::green;
    fill.setAlphaF(0.16);
    painter.setPen(QPen(GlassStyle::green, 1));
    painter.setBrush(fill);
    // A pen of width 1 is centred on its path. Moving the edges in by half a pixel keeps the whole
    // line inside the row: at a width of 400 the path runs from 0.5 to 399.5 and the line covers 0
    // to 400.
    painter.drawPath(GlassStyle::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), markRadius));
}

/*
 * Shows one scanned app with a switch, and serves both removal lists: kind_ decides whether sizes
 * and details speak of architectures or of languages. The row keeps its own copy of the scan,
 * while the selection lives in state_. A click goes to the state, and refresh reads the selection
 * back together with the texts. The context menu passes the scan to the state to have the app
 * ignored; the row does not remove itself.
 */
#include "window/AppRow.h"

#include "clean/RemovalMemory.h"
#include "language/AppLanguage.h"
#include "look/MenuLook.h"
#include "look/SymbolIcon.h"
#include "scan/SealNotes.h"
#include "window/BundleIcon.h"
#include "window/ElidedLabel.h"
#include "look/StandardControlStyle.h"
#include "window/ViewStyle.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

// Joins without a trailing separator and gives an empty string for an empty set: {"x86_64",
// "arm64"} with " + " becomes "arm64 + x86_64".
QString joinedSorted(const std::set<std::string>& names, const QString& separator)
{
    QStringList parts;
    for (const auto& name : names) // a std::set is already in ascending string order
        parts << QString::fromStdString(name);
    return parts.join(separator);
}

AppRow::AppRow(TrimWindowState& state, AppScan scan, RowKind kind, QWidget* parent)
    : QWidget(parent), state_(state), scan_(std::move(scan)), kind_(kind)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);

    switch_ = new QCheckBox(this);
    StandardControlStyle::apply(switch_);
    switch_->setAccessibleName(QString::fromStdString(scan_.name));
    // clicked, unlike toggled, is not emitted by setChecked, so only a user's action reaches
    // updateSelection.
    connect(switch_, &QCheckBox::clicked, this, [this](bool checked) { state_.updateSelection(scan_, kind_, checked); });
    row->addWidget(switch_, 0, Qt::AlignVCenter);

    auto* icon = new QLabel(this);
    BundleIconLoader::shared().show(icon, scan_.url, 34);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    name_ = ViewStyle::label(ViewStyle::body(QFont::Medium), ViewStyle::primary());
    top->addWidget(name_);
    top->addStretch();
    size_ = ViewStyle::label(ViewStyle::body(), ViewStyle::primary());
    top->addWidget(size_);
    column->addLayout(top);
    path_ = new ElidedLabel(this);
    path_->setFont(ViewStyle::caption());
    ViewStyle::setTextColor(path_, ViewStyle::primary(0.76));
    column->addWidget(path_);
    detail_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::primary(0.82), true);
    column->addWidget(detail_);
    seal_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::primary(0.82), true);
    column->addWidget(seal_);
    cameBack_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::systemGreen(), true);
    column->addWidget(cameBack_);
    // The labels made without a parent become children of this row here, when their column joins a
    // layout already installed on it. The stretch of 1 gives the column the width left over by
    // switch and icon.
    row->addLayout(column, 1);

    // Fills the labels, which have no text until now; it must follow the creation of all of them.
    refresh();
}

void AppRow::refresh()
{
    {
        // Keeps the programmatic change silent for any listener on the switch's toggled or state
        // signals; the block ends with this scope.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(state_.isSelected(scan_, kind_));
    }
    name_->setText(QString::fromStdString(scan_.name));
    size_->setText(sizeText());
    path_->setText(QString::fromStdString(scan_.url.string()));
    detail_->setText(detailText());
    seal_->setText(sealText());
    // Hidden when empty, so the column leaves no blank line or spacing for it.
    seal_->setVisible(!seal_->text().isEmpty());
    cameBack_->setText(QString::fromStdString(RemovalMemory::cameBackMark(state_.english())));
    cameBack_->setVisible(state_.cameBack(scan_));
}

QString AppRow::formattedSize(std::int64_t bytes, bool english)
{
    // The window's own byte text says "0 Byte"; the platform formatter words zero itself.
    if (bytes == 0)
        return english ? QStringLiteral("Zero KB") : QStringLiteral("Null KB");
    return TrimWindowState::bytes(bytes, english);
}

QString AppRow::sizeText() const
{
    const bool english = state_.english();
    // An architecture row reads like "arm64 + x86_64 · ca. Zero KB", its size marked as
    // approximate; a language row reads like "Zero KB removable".
    if (kind_ == RowKind::architecture)
        return joinedSorted(scan_.architectures, QStringLiteral(" + ")) + QStringLiteral(" · ca. ")
            + formattedSize(scan_.thinningBytes, english);
    return formattedSize(scan_.languageBytes, english) + QLatin1Char(' ') + AppLanguage::choose("entfernbar",
                                                                                                "removable");
}

QString AppRow::detailText() const
{
    if (kind_ == RowKind::architecture)
        return AppLanguage::choose("Enthält Intel x86_64 und Apple Silicon arm64",
                                   "Includes Intel x86_64 and Apple silicon arm64");
    return AppLanguage::choose("Sprachen", "Languages") + QStringLiteral(": ") +
           joinedSorted(scan_.languages, QStringLiteral(", "));
}

QString AppRow::sealText() const
{
    const bool english = state_.english();
    QStringList lines;
    // The signature note comes first, then the note on what is kept for this row's kind. Empty
    // notes are dropped, so a single one gets no stray line break, and with neither the result is
    // empty and refresh hides the label.
    for (const std::string& line : {SealNotes::signatureAlreadyInvalid(scan_, english),
                                    kind_ == RowKind::architecture ? SealNotes::keptBinaries(scan_, english)
                                                                   : SealNotes::keptLanguages(scan_, english)})
        if (!line.empty())
            lines << QString::fromStdString(line);
    return lines.join(QLatin1Char('\n'));
}

QMenu* AppRow::makeContextMenu()
{
    auto* menu = new QMenu(this);
    MenuLook::apply(menu);
    QAction* ignore = menu->addAction(SymbolIcon::icon(QStringLiteral("eye.slash"), ViewStyle::primary()),
                                      AppLanguage::choose("App ignorieren", "Ignore app"));
    // The handler holds a copy of the scan and a pointer to the state, not the row, so it does not
    // depend on the row surviving the call. With the state as context object, the connection ends
    // if the state is destroyed.
    connect(ignore, &QAction::triggered, &state_, [state = &state_, scan = scan_] { state->ignore(scan); });
    return menu;
}

void AppRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // popup returns at once, so the menu cannot be deleted here; it deletes itself on closing.
    // Without this, each right-click would leave another menu behind as a child of the row until
    // the row goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    // Accepting keeps the event from travelling on to the parent widget.
    event->accept();
}

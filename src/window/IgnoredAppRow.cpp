/*
 * Shows one ignored application as an icon beside three lines of text, and offers a context menu
 * that takes it off the ignored list. The row keeps its own copy of the scan, and refresh() fills
 * the labels from that copy. The menu action calls unignore() on the shared window state and
 * leaves the row itself unchanged.
 */
#include "window/IgnoredAppRow.h"

#include "language/AppLanguage.h"
#include "look/MenuLook.h"
#include "look/SymbolIcon.h"
#include "window/AppRow.h"
#include "window/BundleIcon.h"
#include "window/ElidedLabel.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

IgnoredAppRow::IgnoredAppRow(TrimWindowState& state, AppScan scan, QWidget* parent)
    : QWidget(parent), state_(state), scan_(std::move(scan))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    BundleIconLoader::shared().show(icon, scan_.url, 34);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    name_ = ViewStyle::label(ViewStyle::body(QFont::Medium), ViewStyle::primary());
    column->addWidget(name_);
    path_ = new ElidedLabel(this);
    path_->setFont(ViewStyle::caption());
    ViewStyle::setTextColor(path_, ViewStyle::primary(0.76));
    column->addWidget(path_);
    offer_ = ViewStyle::label(ViewStyle::caption(), ViewStyle::primary(0.82), true);
    // At most two lines; the names wrap, the rest is cut.
    offer_->setMaximumHeight(2 * QFontMetrics(offer_->font()).lineSpacing());
    column->addWidget(offer_);
    row->addLayout(column, 1);
    refresh();
}

void IgnoredAppRow::refresh()
{
    name_->setText(QString::fromStdString(scan_.name));
    path_->setText(QString::fromStdString(scan_.url.string()));
    offer_->setText(offerText());
}

// A universal app with the languages de and fr gives "Universal · de, fr". With one part missing
// the separator goes too, and with neither the text is empty.
QString IgnoredAppRow::offerText() const
{
    QString text;
    if (scan_.universal())
        text += QStringLiteral("Universal");
    if (scan_.universal() && !scan_.languages.empty())
        text += QStringLiteral(" · ");
    return text + joinedSorted(scan_.languages, QStringLiteral(", "));
}

QMenu* IgnoredAppRow::makeContextMenu()
{
    auto* menu = new QMenu(this);
    MenuLook::apply(menu);
    QAction* include = menu->addAction(SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"), ViewStyle::primary()),
                                       AppLanguage::choose("Wieder berücksichtigen", "Include app again"));
    // The handler holds its own copy of the scan and the state's address, so it reads nothing from
    // this row. With the state as context object, the connection ends when the state is destroyed.
    connect(include, &QAction::triggered, &state_, [state = &state_, scan = scan_] { state->unignore(scan); });
    return menu;
}

void IgnoredAppRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
    // closes. Without this, each right click would leave another menu behind as a child of the
    // row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

/*
 * Lays out a heading above a row with the total and the folder on the left and the delete button
 * on the right. The constructor leaves the texts blank; refresh() fills them in and has to run
 * again when the numbers, the folder or the language change. A click is only passed on as
 * deleteOlderRequested, so the owner decides what gets deleted.
 */
#include "window/BackupsTotalCard.h"

#include "language/AppLanguage.h"
#include "look/StandardControlStyle.h"
#include "window/BackupTexts.h"
#include "window/ElidedLabel.h"
#include "window/SymbolLabel.h"
#include "window/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

BackupsTotalCard::BackupsTotalCard(QWidget* parent) : Card(parent)
{
    heading_ = new SymbolLabel(QStringLiteral("externaldrive.badge.checkmark"), ViewStyle::headline(), ViewStyle::primary(), this);
    content()->addWidget(heading_);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    total_ = ViewStyle::label(ViewStyle::titleThree(), ViewStyle::primary(), true, this);
    texts->addWidget(total_);
    folder_ = new ElidedLabel(this);
    folder_->setFont(ViewStyle::caption());
    ViewStyle::setTextColor(folder_, ViewStyle::primary(0.76));
    texts->addWidget(folder_);
    // The stretch of 1 gives the texts the spare width; the button keeps its own size at the
    // right.
    row->addLayout(texts, 1);
    deleteOlder_ = new QPushButton(this);
    StandardControlStyle::applyDestructive(deleteOlder_);
    deleteOlder_->setFont(ViewStyle::body());
    // Keeps Enter from pressing this button when the card sits in a dialog.
    deleteOlder_->setAutoDefault(false);
    deleteOlder_->setMinimumHeight(30);
    connect(deleteOlder_, &QPushButton::clicked, this, &BackupsTotalCard::deleteOlderRequested);
    row->addWidget(deleteOlder_, 0, Qt::AlignVCenter);
    content()->addLayout(row);
}

void BackupsTotalCard::refresh(bool loading, std::size_t count, std::uint64_t bytes, const std::filesystem::path& folder,
                               bool canDeleteOlder)
{
    const bool english = AppLanguage::english();
    heading_->setText(BackupTexts::pageTitle(english));
    // While loading, count and bytes are ignored, so a preliminary 0 does not read as "no
    // backups".
    total_->setText(loading ? BackupTexts::loading(english) : BackupTexts::total(count, bytes, english));
    folder_->setText(BackupTexts::folder(folder));
    // Without a known folder the line is hidden and takes no space in the layout.
    folder_->setVisible(!folder.empty());
    deleteOlder_->setText(BackupTexts::deleteOlderButton(english));
    deleteOlder_->setEnabled(canDeleteOlder);
}

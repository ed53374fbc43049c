/*
 * Shows what the current selection would save and lets the user change it. The card keeps no copy
 * of the selection: clicks go straight to TrimWindowState, and refresh() reads everything back
 * from there, so it has to be called after the state or the language changes. The state is held by
 * reference and must outlive the card.
 */
#include "window/SelectionCard.h"

#include "language/AppLanguage.h"
#include "look/GreenActionStyle.h"
#include "look/StandardControlStyle.h"
#include "window/TrimWindowState.h"
#include "window/ViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

SelectionCard::SelectionCard(TrimWindowState& state, QWidget* parent) : Card(parent), state_(state)
{
    estimate_ = ViewStyle::label(ViewStyle::headline(), ViewStyle::primary(), true, this);
    content()->addWidget(estimate_);
    note_ = ViewStyle::label(ViewStyle::body(), ViewStyle::primary(0.8), true, this);
    content()->addWidget(note_);

    backup_ = new QCheckBox(this);
    StandardControlStyle::apply(backup_);
    backup_->setFont(ViewStyle::body());
    // clicked comes from the user and not from setChecked(), so refresh() can set the box without
    // writing back to the state.
    connect(backup_, &QCheckBox::clicked, &state_, &TrimWindowState::setBackup);
    content()->addWidget(backup_, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    selectAll_ = new QPushButton(this);
    GreenActionStyle::apply(selectAll_);
    connect(selectAll_, &QPushButton::clicked, &state_, &TrimWindowState::selectAll);
    clear_ = new QPushButton(this);
    GreenActionStyle::apply(clear_);
    connect(clear_, &QPushButton::clicked, &state_, &TrimWindowState::clearSelection);
    row->addWidget(selectAll_);
    row->addWidget(clear_);
    row->addStretch();
    count_ = ViewStyle::label(ViewStyle::body(), ViewStyle::secondary(), false, this);
    row->addWidget(count_);
    content()->addLayout(row);
}

void SelectionCard::refresh()
{
    estimate_->setText(AppLanguage::choose("Deine Auswahl: ca. ", "Your selection: about ")
                       + state_.bytes(state_.selectedEstimate())
                       + AppLanguage::choose(" weniger App-Daten", " less app data"));
    note_->setText(AppLanguage::choose(
        "Wähle Sprachressourcen und Architekturen pro App. Die Schätzung kann vom Ergebnis abweichen.",
        "Choose languages and architectures per app. Estimated and actual results may differ."));
    {
        // Setting the box would emit toggled; the blocker keeps this mirroring of the state from
        // looking like a choice to anyone listening. It ends with the block, before the enabled
        // states are set.
        const QSignalBlocker quiet(backup_);
        backup_->setText(AppLanguage::choose("Original vor Änderungen sichern", "Back up originals before changes"));
        backup_->setChecked(state_.backup());
    }
    // setBackup() does not look at busy itself, so disabling the box is what holds the choice
    // still during a run. The two buttons are also guarded inside selectAll() and
    // clearSelection().
    backup_->setEnabled(!state_.busy());
    selectAll_->setText(AppLanguage::choose("Alles auswählen", "Select all"));
    selectAll_->setEnabled(!state_.busy());
    clear_->setText(AppLanguage::choose("Auswahl leeren", "Clear selection"));
    clear_->setEnabled(!state_.busy());
    count_->setText(state_.selectionCountText());
}

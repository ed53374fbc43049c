#pragma once
#include "window/Card.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TrimWindowState;

// The selection card: the estimate of the selection, the backup switch, Select all, Clear
// selection and the count of selected cleanups.
class SelectionCard : public Card {
    Q_OBJECT
public:
    explicit SelectionCard(TrimWindowState& state, QWidget* parent = nullptr);

    void refresh();

    QLabel* estimateLabel() const { return estimate_; }
    QCheckBox* backupSwitch() const { return backup_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* countLabel() const { return count_; }

private:
    TrimWindowState& state_;
    QLabel* estimate_;
    QLabel* note_;
    QCheckBox* backup_;
    QPushButton* selectAll_;
    QPushButton* clear_;
    QLabel* count_;
};

#pragma once
#include "window/SheetDialog.h"

class QLabel;
class TrimWindowState;

// The sheet that precedes every cleanup: the program icon, what will be changed, the estimate,
// what happens to open apps and whether a backup is made, then Cancel (Escape) and the primary
// button (Return). Window-modal on the main window; both answers end `confirm`.
class ConfirmationSheet : public SheetDialog {
    Q_OBJECT
public:
    // `quitsThroughWindows`: open applications are asked through their windows; otherwise the
    // paragraph about them says that they get a termination request.
    ConfirmationSheet(TrimWindowState& state, const QPixmap& icon, QWidget* parent, bool quitsThroughWindows = true);

    // Texts, colours and the primary title from the current state and language.
    void refresh();

    QLabel* summaryLabel() const { return summary_; }
    QLabel* estimateLabel() const { return estimate_; }
    QLabel* openAppsLabel() const { return openApps_; }
    QLabel* backupLabel() const { return backup_; }

    void accept() override;
    void reject() override;

signals:
    // The user confirmed; `confirm` is already false.
    void confirmed();

private:
    TrimWindowState& state_;
    bool quitsThroughWindows_;
    QLabel* summary_;
    QLabel* estimate_;
    QLabel* openApps_;
    QLabel* backup_;
};

#pragma once
#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;
class TrimWindowState;

// The sheet that precedes every cleanup: the program icon, what will be changed, the estimate,
// what happens to open apps and whether a backup is made, then Cancel (Escape) and the primary
// button (Return). Window-modal on the main window; both answers end `confirm`.
class ConfirmationSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int panelWidth = 500;

    // `quitsThroughWindows`: open applications are asked through their windows; otherwise the
    // paragraph about them says that they get a termination request.
    ConfirmationSheet(TrimWindowState& state, const QPixmap& icon, QWidget* parent, bool quitsThroughWindows = true);

    // Texts, colours and the primary title from the current state and language.
    void refresh();

    QLabel* titleLabel() const { return title_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* estimateLabel() const { return estimate_; }
    QLabel* openAppsLabel() const { return openApps_; }
    QLabel* backupLabel() const { return backup_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

    void accept() override;
    void reject() override;

signals:
    // The user confirmed; `confirm` is already false.
    void confirmed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeOverParent();

    TrimWindowState& state_;
    bool quitsThroughWindows_;
    QWidget* panel_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* summary_;
    QLabel* estimate_;
    QLabel* openApps_;
    QLabel* backup_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

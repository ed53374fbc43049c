#pragma once
#include <QWidget>

#include <filesystem>

class AppUpdates;
class QCheckBox;
class QLabel;
class QPushButton;

// The update card of the information view: installed version and build, the automatic-check box,
// the check button and a note. Holds no state; every text and state is refreshed from the
// controller and the interface language whenever either changes.
class AppUpdateCard : public QWidget {
    Q_OBJECT
public:
    // `updates` defaults to AppUpdates::shared(); `bundle` (whose Info.plist gives version and
    // build) to the running program's own bundle.
    explicit AppUpdateCard(AppUpdates* updates = nullptr, std::filesystem::path bundle = {}, QWidget* parent = nullptr);

    void refresh();

    QLabel* versionLabel() const { return version_; }
    QCheckBox* automaticBox() const { return automatic_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* titleLabel() const { return title_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The symbol and the note are tinted from the palette the card is shown with.
    void applyColours();

    AppUpdates& updates_;
    std::filesystem::path bundle_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* version_;
    QCheckBox* automatic_;
    QPushButton* check_;
    QLabel* note_;
};

#pragma once
#include "lifecycle/CleanupJournal.h"
#include "window/BackupsView.h"
#include "window/CleanupAction.h"
#include "window/ConfirmationSheet.h"
#include "window/FolderReveal.h"
#include "window/ScanAction.h"
#include "window/TrimWindowState.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

class ActivityIndicator;
class ApplicationsView;
class AppUpdates;
class InfoView;
class NavigationEntry;
class QLabel;
class QPushButton;
class QScrollArea;
class SymbolLabel;
class TrimLanguagePicker;

// What the main view works with; every empty field means this machine's own.
struct ContentViewOptions {
    ScanAction::Options scan;
    CleanupAction::Options cleanup;
    std::filesystem::path bundle;                 // the program's own bundle; empty: the running program's
    TrimWindowState::HostArchitectureSource host; // empty: this machine
    AppUpdates* updates = nullptr;                // empty: the shared controller
    // Whether open applications are asked to quit through their windows; empty: as on this desktop.
    std::optional<bool> quitsThroughWindows;
    FolderReveal::Options reveal;                 // how the backup folder is shown; empty: the desktop's ways
    BackupsView::Options backups;                 // the backups page
    std::filesystem::path journal;                // the run journals read at start; empty: the program's own
};

// The main window's one view: the sidebar with the product and the three navigation entries, and the
// main column with the language picker, the title, the scrolling applications, information or backups view
// and the footer with the status line and the cleanup button (Cancel while a cleanup runs); plus
// the confirmation sheet. Owns
// the window state; every change of it re-words and re-draws everything on the next turn of the
// event loop, once, however many fields changed.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 190;
    static constexpr int columnGap = 4;

    using Options = ContentViewOptions;

    explicit ContentView(Options options = {}, QWidget* parent = nullptr);

    TrimWindowState& state() { return *state_; }

    // The product icon: the bundle's Resources/AppIcon.png, else AppIcon.icns, else the
    // application's current icon.
    static QPixmap appIconImage(const std::filesystem::path& bundle);
    // The same for the view's bundle, read once when the view was made.
    QPixmap appIconImage() const;

    // Applies the state to every element now (normally done on the next turn of the event loop).
    void refresh();
    // Shows the applications view scrolled so the selection card is at the top.
    void showSelection();
    // Shows the applications view scrolled so the report of the last cleanup is at the top.
    void showReport();
    // Shows the backups page with the rows of a cleanup that was cut off marked and in sight.
    void showInterrupted(const CleanupJournal::Leftover& leftover);

    // The elements, for the window code and for tests.
    NavigationEntry* applicationsEntry() const { return applicationsEntry_; }
    NavigationEntry* infoEntry() const { return infoEntry_; }
    NavigationEntry* backupsEntry() const { return backupsEntry_; }
    TrimLanguagePicker* languagePicker() const { return picker_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* titleIcon() const { return titleIcon_; }
    QLabel* taglineLabel() const { return tagline_; }
    QLabel* lockLabel() const;
    QLabel* versionLabel() const { return version_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* cleaningNote() const { return cleaningNote_; }
    QPushButton* cleanupButton() const { return cleanup_; }
    // Shown while a cleanup runs; stops it (CleanupRun::Control::cancel).
    QPushButton* cancelButton() const { return cancelRun_; }
    ActivityIndicator* activityIndicator() const { return activity_; }
    QWidget* readyDot() const { return dot_; }
    QScrollArea* scrollArea() const { return scroll_; }
    ApplicationsView* applicationsView() const { return applications_; }
    InfoView* infoView() const { return info_; }
    BackupsView* backupsView() const { return backups_; }
    // The confirmation sheet while `confirm` is true; null otherwise.
    ConfirmationSheet* confirmationSheet() const { return sheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Tab and Shift-Tab go through the controls in reading order (sidebar, header, cards top to
    // bottom, footer) and keep the focused control in sight.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* buildSidebar();
    QWidget* buildMainColumn();
    QWidget* buildFooter();
    void scheduleRefresh();
    void refreshFrame();
    void followConfirm();
    void drawTitleIcon(const QString& symbol);
    void startCleanup();
    void cancelCleanup();
    void followPage();
    void followCleaning();
    void showRow(QWidget* row);
    void scrollToCard(const QWidget* card);
    void refreshApplicationsInPlace();

    Options options_;
    TrimWindowState* state_;
    bool refreshPending_ = false;
    bool shownOnce_ = false;
    QString titleSymbol_;
    QPixmap icon_;

    NavigationEntry* applicationsEntry_ = nullptr;
    NavigationEntry* infoEntry_ = nullptr;
    NavigationEntry* backupsEntry_ = nullptr;
    QLabel* tagline_ = nullptr;
    SymbolLabel* lock_ = nullptr;
    QLabel* version_ = nullptr;
    TrimLanguagePicker* picker_ = nullptr;
    QLabel* titleIcon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ApplicationsView* applications_ = nullptr;
    InfoView* info_ = nullptr;
    BackupsView* backups_ = nullptr;
    ActivityIndicator* activity_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* cleaningNote_ = nullptr;
    QPushButton* cleanup_ = nullptr;
    QPushButton* cancelRun_ = nullptr;
    QPointer<ConfirmationSheet> sheet_;
    // The cleanup that runs now; null when none was started from this view.
    std::shared_ptr<CleanupRun::Control> run_;
};

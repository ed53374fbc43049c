#pragma once
#include "updates/engine/UserDriver.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QSettings;
class QWidget;
class ReleaseNotesView;
class LocalizedUpdateDriver;

// The small top-level window of one update step; its close button and Escape go to the driver.
// It belongs to the program's main window (transient for it) and comes back in front of it when
// that window is shown or activated, also where no window manager keeps dialogs on top.
class UpdatePanel : public QDialog {
    Q_OBJECT
public:
    // `mainWindow`: the window the panel belongs to; none before the main window exists.
    explicit UpdatePanel(LocalizedUpdateDriver* driver, QWidget* mainWindow = nullptr);
    // Detaches the panel from its driver: closing it afterwards runs nothing.
    void release() { driver_ = nullptr; }
    // Makes a panel shown before the main window existed belong to it, where it is on screen.
    void attachTo(QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LocalizedUpdateDriver* driver_;
};

// Shows every step of a program update in one bilingual panel at a time and turns the user's
// button presses into the updater's replies. Every text is chosen from "appLanguage" when it is
// produced. Lives on the GUI thread.
class LocalizedUpdateDriver : public QObject, public UserDriver {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    using Button = std::pair<QString, Action>;
    // What a panel says; asked again whenever the interface language changes.
    struct PanelWords {
        QString heading;
        QString message;
        QStringList buttons;
    };
    using Wording = std::function<PanelWords()>;

    // `defaults` is where "appLanguage" is read (the application's QSettings when null). Version
    // and build default to the running bundle's CFBundleShortVersionString and CFBundleVersion,
    // "?" when missing.
    explicit LocalizedUpdateDriver(QSettings* defaults = nullptr, std::optional<QString> version = std::nullopt,
                                   std::optional<QString> build = std::nullopt, QObject* parent = nullptr);
    ~LocalizedUpdateDriver() override;

    // A version or build as the panels name it: "?" for one the bundle does not carry.
    static QString shown(const std::optional<std::string>& versionOrBuild);

    // The window the panels belong to, named by whoever builds it; an open panel joins it at once.
    // Before it exists (null) panels stand alone.
    void setMainWindow(QWidget* mainWindow);

    // German first, English second; the language is read at every call.
    QString text(const QString& de, const QString& en) const;

    // Replaces the current panel by a new one (its close action is dropped, not run).
    void present(const QString& heading, const QString& message, std::vector<Button> buttons, Action onClose,
                 bool progressing, bool releaseNotes);
    // The same with words that follow the interface language: `wording` gives one button title
    // per action, in order; the panel is re-worded in place when the language changes. A `modal`
    // panel must be answered before the main window takes input again, and stays above it.
    void present(Wording wording, std::vector<Action> actions, Action onClose, bool progressing, bool releaseNotes,
                 bool modal = false);
    // Re-words the open panel in the language of this moment; its buttons keep their actions.
    void reword();
    // Closes the current panel without running anything.
    void dismissPanel();
    // Runs the action of button `index` after the panel is gone; other indexes do nothing.
    void choose(int index);
    // The panel's close button: runs the close action (if any) after the panel is gone. Always
    // answers false: the panel is already gone.
    bool windowShouldClose();
    void updateDownloadProgress();
    void offer(const QString& version, bool informationOnly, const QUrl& infoURL, bool critical,
               std::function<void(UpdateChoice)> reply);

    // UserDriver
    void askPermission(std::function<void(UpdatePermission)> reply) override;
    void showCheckStarted(std::function<void()> cancel) override;
    void showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply) override;
    void showReleaseNotes(const QByteArray& data, const QString& mimeType, const QString& encoding,
                          const QUrl& url) override;
    void showReleaseNotesFailed(const UpdateError& error) override;
    void showNoUpdate(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showError(const UpdateError& error, std::function<void()> acknowledgement) override;
    void showDownloadStarted(std::function<void()> cancel) override;
    void showExpectedLength(std::uint64_t bytes) override;
    void showBytesReceived(std::uint64_t bytes) override;
    void showExtractionStarted() override;
    void showExtractionProgress(double fraction) override;
    void showReadyToInstall(std::function<void(UpdateChoice)> reply) override;
    void showInstalling(bool applicationTerminated, std::function<void()> retryTermination) override;
    void showInstalled(bool relaunched, std::function<void()> acknowledgement) override;
    void bringToFront() override;
    void dismiss() override;

    // What the current panel shows.
    UpdatePanel* window() const { return window_; }
    const QString& heading() const { return heading_; }
    const QString& message() const { return message_; }
    const QStringList& buttonTitles() const { return buttonTitles_; }
    QProgressBar* progress() const { return progress_; }
    ReleaseNotesView* notes() const { return notes_; }
    std::uint64_t expected() const { return expected_; }
    std::uint64_t received() const { return received_; }
    QString installedDescription() const;

    // Opens an information link; the desktop's browser by default.
    std::function<void(const QUrl&)> openURL;

    static constexpr int panelWidth = 420;

private:
    void fitPanel();
    void showNotesFailure();
    QString errorMessage(const UpdateError& error) const;
    PanelWords noUpdateWords(int reason) const;

    QSettings* defaults_;
    QPointer<QWidget> mainWindow_;
    QPointer<UpdatePanel> window_;
    QString heading_;
    QString message_;
    QStringList buttonTitles_;
    std::vector<Action> actions_;
    Action closeAction_;
    Wording wording_;
    QWidget* stack_ = nullptr;
    QLabel* headingLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    std::vector<QPushButton*> buttons_;
    QProgressBar* progress_ = nullptr;
    ReleaseNotesView* notes_ = nullptr;
    bool notesFailed_ = false;
    std::uint64_t expected_ = 0;
    std::uint64_t received_ = 0;
    QString productName_;
    QString installedVersion_;
    QString installedBuild_;
};

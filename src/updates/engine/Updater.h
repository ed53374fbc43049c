#pragma once
#include "updates/engine/UpdateError.h"
#include "updates/engine/UpdateItem.h"
#include "updates/engine/UserDriver.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

class QNetworkReply;
class QThread;

// What the updater needs from its surroundings; the defaults are the real ones.
struct UpdaterEnvironment {
    // Asks the application to quit; true when it accepted (the quit rules may refuse). Default:
    // sends the application its quit event.
    std::function<bool()> requestTermination;
    // Compared with a release's minimum system version. Default: QSysInfo::productVersion().
    QString systemVersion;
    // Time between automatic checks.
    std::chrono::seconds checkInterval = std::chrono::hours(24);
    // Group of the default QSettings holding the updater's own settings.
    QString settingsGroup = QStringLiteral("Updates");
};

// Finds, downloads, verifies and installs new releases of one application bundle.
//
// The host bundle's Info.plist names the feed ("BWKUpdateFeedURL") and the Ed25519 public key
// ("BWKUpdatePublicEDKey", base64 of the raw 32 bytes); "BWKUpdateRequireSignedFeed" (a boolean,
// true when absent) says whether the feed must carry a valid detached signature. A signature that
// is published is always checked. An update is installed only when its archive's signature
// verifies under that key and the archive holds exactly one bundle with the application's
// identifier whose build is the one offered and newer than the installed one. Only https
// addresses (and loopback ones) are fetched. Lives on the GUI thread.
class Updater : public QObject {
    Q_OBJECT
public:
    Updater(std::filesystem::path hostBundle, std::filesystem::path applicationBundle, UserDriver& driver,
            UpdaterDelegate* delegate, UpdaterEnvironment environment = {}, QObject* parent = nullptr);
    ~Updater() override;

    // Reads the feed address and key and begins scheduling. Throws UpdateError configuration when
    // either is missing or unusable (a feed address that may not be fetched is unusable). Reports an update installed since the last start, and asks the
    // permission question when the automatic-check setting was never chosen. Runs at most once.
    void start();
    bool started() const { return started_; }

    // True once started and while no check or update is in progress (or an update only waits for
    // the program to quit).
    bool canCheckForUpdates() const;

    // A check on the user's behalf: every outcome is shown, including "no update".
    void checkForUpdates();
    // A scheduled check: only a found update (never a skipped one) and refusals are shown.
    void checkInBackground();

    // The persistent automatic-check setting (false until chosen).
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);

    // The application is quitting (connected to QCoreApplication::aboutToQuit): an update the user
    // chose to install while the quit rules refused finishes now, and the new version is started,
    // unless the delegate refuses to proceed.
    void applicationWillTerminate();

    // The build the user chose to skip; empty when none.
    QString skippedBuild() const;
    // When the last check began; invalid when never.
    QDateTime lastCheck() const;

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    struct Session;

    void beginCheck(bool userInitiated);
    void feedArrived(QNetworkReply* reply);
    void feedSignatureArrived(QNetworkReply* reply);
    void readFeed();
    void offer(const UpdateItem& item);
    void fetchReleaseNotes(const QUrl& url);
    void answerOffer(UpdateChoice choice);
    void startDownload();
    void downloadFinished(QNetworkReply* reply);
    void verifyAndExtract();
    void extracted(const std::filesystem::path& bundle, const QString& build);
    void answerReady(UpdateChoice choice);
    void requestTermination();
    void install();
    void fail(const UpdateError& error);
    void cancel();
    void endSession();
    bool askDelegate(const std::function<void()>& question);
    bool mayProceed();

    void reportInstalledUpdate();
    void removeLeftoverStaging();
    void schedule();
    QNetworkReply* get(const QUrl& url);
    // Fetches `url` as the session's current transfer; `arrived` runs when it ends, unless the
    // session has ended before.
    QNetworkReply* fetch(const QUrl& url, void (Updater::*arrived)(QNetworkReply*));
    // The application bundle's CFBundleVersion, "0" when it names none (compared with the feed's builds).
    QString installedBuild() const;
    QVariant setting(const QString& key, const QVariant& fallback = {}) const;
    void setSetting(const QString& key, const QVariant& value);
    void removeSetting(const QString& key);
    void publishCanCheck();

    const std::filesystem::path hostBundle_;
    const std::filesystem::path applicationBundle_;
    UserDriver& driver_;
    UpdaterDelegate* delegate_;
    UpdaterEnvironment environment_;
    bool started_ = false;
    bool publishedCanCheck_ = false;
    QUrl feedURL_;
    QString publicKey_;
    bool requireSignedFeed_ = true;
    QNetworkAccessManager network_;
    QTimer scheduleTimer_;
    std::unique_ptr<Session> session_;
    quint64 sessionNumber_ = 0;
    QPointer<QThread> worker_;
};

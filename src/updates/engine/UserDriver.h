#pragma once
#include "updates/engine/UpdateError.h"
#include "updates/engine/UpdateItem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

// The user's answer to an offered update (and to the ready-to-install question).
enum class UpdateChoice {
    install,
    skip,      // for an offered update: never offer this version again in automatic checks
    dismiss,   // ask again later
};

// The answer to the question whether to check for updates automatically.
struct UpdatePermission {
    bool automaticChecks = false;
    bool sendSystemProfile = false;   // the engine never sends one
};

// Shows every step of an update and collects the user's answers. The updater calls these on the
// GUI thread, in the order of an update's flow; every reply, cancellation and acknowledgement may
// be called at most once, at any later time.
class UserDriver {
public:
    virtual ~UserDriver() = default;

    // Asked once, when the automatic-check setting has never been chosen.
    virtual void askPermission(std::function<void(UpdatePermission)> reply) = 0;
    // A check the user asked for has started; `cancel` stops it.
    virtual void showCheckStarted(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const UpdateItem& item, std::function<void(UpdateChoice)> reply) = 0;
    // The item's release-notes link was fetched (after showUpdateFound).
    virtual void showReleaseNotes(const QByteArray& data, const QString& mimeType, const QString& encoding,
                                  const QUrl& url) = 0;
    virtual void showReleaseNotesFailed(const UpdateError& error) = 0;
    // A user-initiated check found nothing to offer; the error's userInfo holds the reason.
    virtual void showNoUpdate(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showError(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadStarted(std::function<void()> cancel) = 0;
    virtual void showExpectedLength(std::uint64_t bytes) = 0;
    virtual void showBytesReceived(std::uint64_t bytes) = 0;
    // Verification and extraction of the downloaded archive have started.
    virtual void showExtractionStarted() = 0;
    virtual void showExtractionProgress(double fraction) = 0;
    // The new bundle is ready; install quits the program, replaces it and starts it again.
    virtual void showReadyToInstall(std::function<void(UpdateChoice)> reply) = 0;
    // Waiting for the program to quit; `retryTermination` asks it to quit again (empty once it has).
    virtual void showInstalling(bool applicationTerminated, std::function<void()> retryTermination) = 0;
    // Reported at the first start after an update was installed.
    virtual void showInstalled(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void bringToFront() = 0;
    // Ends whatever the driver shows for the current update without any reply.
    virtual void dismiss() = 0;
};

// Asked by the updater before it acts; each may refuse by throwing an UpdateError, which the
// updater then shows through the driver's showError.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // Before every check, user-initiated or scheduled.
    virtual void mayCheckForUpdates() = 0;
    // When an update was found, and again right before it is installed.
    virtual void shouldProceedWithUpdate(const UpdateItem& item) = 0;
};

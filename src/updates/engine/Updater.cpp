/*
 * Drives one update at a time from the check to the swapped bundle, as a chain of asynchronous
 * steps. beginCheck() opens a session; feed, feed signature and archive arrive one after another
 * through fetch(), a worker thread verifies and unpacks, and the user's answers lead on to
 * install(). The steps share session_, and callbacks made for a session compare its number first,
 * so late ones do nothing. Errors go through fail(), and endSession() aborts transfers and removes
 * the staging folder. No check runs until start() has succeeded.
 */
#include "updates/engine/Updater.h"

#include "platform/BWKVersion.h"
#include "scan/PathPolicy.h"
#include "updates/engine/UpdateAddress.h"
#include "updates/engine/UpdateArchive.h"
#include "updates/engine/UpdateFeed.h"
#include "updates/engine/UpdateInstaller.h"
#include "updates/engine/UpdateSignature.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <climits>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* feedKey = "BWKUpdateFeedURL";
constexpr const char* publicKeyKey = "BWKUpdatePublicEDKey";
constexpr const char* requireSignedFeedKey = "BWKUpdateRequireSignedFeed";
// A base64 Ed25519 signature is 88 characters; anything far longer is not one.
constexpr qint64 signatureLimit = 1024;

// The event is sent, not posted, so the application has handled it when sendEvent returns and the
// accepted flag tells whether it agreed to quit. Without an application object nothing can quit,
// which counts as a refusal.
bool sendQuitEvent()
{
    if (!QCoreApplication::instance())
        return false;
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    return quit.isAccepted();
}

QString replyError(QNetworkReply* reply)
{
    return QStringLiteral("%1: %2").arg(reply->url().toString(), reply->errorString());
}

} // namespace

// The state of one check and the update that may follow; a null session_ means idle. `reply` holds
// the feed, its signature and the archive in turn, while `notesReply` is separate because the
// notes may still be loading when the download starts. An empty `staging` means there is nothing
// on disk to remove, and an empty `item.build` that nothing was offered yet.
struct Updater::Session {
    quint64 number = 0;
    bool userInitiated = false;
    UpdateItem item;
    QPointer<QNetworkReply> reply;
    QPointer<QNetworkReply> notesReply;
    fs::path staging;
    std::unique_ptr<QFile> download;
    QByteArray feed;                    // the feed's bytes while its signature is fetched
    fs::path bundle;
    QString bundleBuild;                // the extracted bundle's own CFBundleVersion
    bool extracting = false;
    bool awaitingTermination = false;   // the user chose to install; the quit rules refused so far
};

Updater::Updater(fs::path hostBundle, fs::path applicationBundle, UserDriver& driver, UpdaterDelegate* delegate,
                 UpdaterEnvironment environment, QObject* parent)
    : QObject(parent), hostBundle_(std::move(hostBundle)), applicationBundle_(std::move(applicationBundle)),
      driver_(driver), delegate_(delegate), environment_(std::move(environment))
{
    // Anything the environment leaves open gets the real system's answer; a caller can supply its
    // own quit function and system version instead.
    if (!environment_.requestTermination)
        environment_.requestTermination = sendQuitEvent;
    if (environment_.systemVersion.isEmpty())
        environment_.systemVersion = QSysInfo::productVersion();
    // Single shot, because schedule() works out each wait afresh from the time of the last check.
    scheduleTimer_.setSingleShot(true);
    connect(&scheduleTimer_, &QTimer::timeout, this, &Updater::checkInBackground);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Updater::applicationWillTerminate);
}

Updater::~Updater()
{
    // Replies still in flight must not reach this half-destroyed object when the network goes.
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>())
        reply->disconnect(this);
    // The worker posts its results to this object and writes into the staging folder, so it has to
    // end before either goes away.
    if (worker_)
        worker_->wait();
    if (session_ && !session_->staging.empty())
        UpdateInstaller::discard(session_->staging);
}

void Updater::start()
{
    if (started_)
        return;
    // Feed address, key and signature rule come from the host bundle; the bundle that gets
    // replaced is applicationBundle_.
    const PropertyList info = PathPolicy::bundleInfo(hostBundle_);
    const QUrl feed(QString::fromStdString(info.string(feedKey).value_or("")));
    const QString key = QString::fromStdString(info.string(publicKeyKey).value_or(""));
    if (!UpdateAddress::mayFetch(feed))
        throw UpdateError::engine(UpdateError::configuration, QStringLiteral("The bundle names no usable update feed."));
    if (!UpdateSignature::isPublicKey(key))
        throw UpdateError::engine(UpdateError::configuration, QStringLiteral("The bundle names no usable public key."));
    // Members are set only after both checks passed, so a throw leaves the updater stopped and
    // start() can be called again.
    feedURL_ = feed;
    publicKey_ = key;
    // A bundle that says nothing about signed feeds requires them.
    requireSignedFeed_ = info.boolean(requireSignedFeedKey).value_or(true);
    started_ = true;
    publishCanCheck();
    // Must run before a download begins, since it removes every folder with the staging prefix,
    // including one in use.
    removeLeftoverStaging();
    reportInstalledUpdate();
    // Asked only while no answer is stored; setAutomaticallyChecks() stores a yes or a no, so an
    // answered question does not return at the next start. The answer may come after this object
    // is gone, hence the guard.
    if (!setting(QStringLiteral("automaticChecks")).isValid())
        driver_.askPermission([this, guard = QPointer<Updater>(this)](UpdatePermission answer) {
            if (guard)
                setAutomaticallyChecks(answer.automaticChecks);
        });
    schedule();
}

bool Updater::canCheckForUpdates() const
{
    // While an update waits for the program to quit, a check brings its panel back.
    return started_ && (!session_ || session_->awaitingTermination);
}

void Updater::checkForUpdates()
{
    beginCheck(true);
}

void Updater::checkInBackground()
{
    beginCheck(false);
}

bool Updater::automaticallyChecks() const
{
    // False until the user has answered, so no background check runs before permission is given.
    return setting(QStringLiteral("automaticChecks"), false).toBool();
}

void Updater::setAutomaticallyChecks(bool on)
{
    setSetting(QStringLiteral("automaticChecks"), on);
    schedule();
}

QString Updater::skippedBuild() const
{
    return setting(QStringLiteral("skippedBuild")).toString();
}

QDateTime Updater::lastCheck() const
{
    return setting(QStringLiteral("lastCheck")).toDateTime();
}

// --- the flow of one update, one step per function ------------------------------------------

void Updater::beginCheck(bool userInitiated)
{
    if (!started_)
        return;
    // Only one session runs at a time. A user's check during one brings the existing panel forward
    // or, when the update waits for the quit, asks to quit again. A scheduled check is dropped;
    // endSession() sets the timer anew.
    if (session_) {
        if (userInitiated && session_->awaitingTermination)
            requestTermination();
        else if (userInitiated)
            driver_.bringToFront();
        return;
    }
    // Stored before the delegate is asked, so a refused check counts too. Otherwise schedule()
    // would find the old time already overdue and fire again at once.
    setSetting(QStringLiteral("lastCheck"), QDateTime::currentDateTimeUtc());
    schedule();
    if (!askDelegate([this] { if (delegate_) delegate_->mayCheckForUpdates(); }))
        return;
    session_ = std::make_unique<Session>();
    session_->number = ++sessionNumber_;
    session_->userInitiated = userInitiated;
    publishCanCheck();
    // Background checks show nothing at this point. The captured number keeps a cancel from an old
    // panel from ending a later session.
    if (userInitiated)
        driver_.showCheckStarted([this, n = session_->number] {
            if (session_ && session_->number == n)
                cancel();
        });
    fetch(feedURL_, &Updater::feedArrived);
}

void Updater::feedArrived(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return fail(UpdateError::engine(UpdateError::feedUnavailable, replyError(reply)));
    // The bytes are kept exactly as received, because the signature covers them and not the parsed
    // content.
    session_->feed = reply->readAll();
    fetch(UpdateAddress::feedSignature(feedURL_), &Updater::feedSignatureArrived);
}

// Whoever can change the feed chooses what is offered; its signature binds it to the publisher.
// Without one the feed is read only when the bundle allows unsigned feeds.
void Updater::feedSignatureArrived(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        if (requireSignedFeed_)
            return fail(UpdateError::engine(UpdateError::signatureInvalid,
                                            QStringLiteral("The update feed is not signed (%1).").arg(replyError(reply))));
        return readFeed();
    }
    // Reading one byte past the limit makes an oversized reply recognisable: 1025 bytes fail the
    // size test, and the rest is never read.
    const QByteArray signature = reply->read(signatureLimit + 1);
    if (signature.size() > signatureLimit ||
        !UpdateSignature::verify(session_->feed, QString::fromLatin1(signature), publicKey_))
        return fail(UpdateError::engine(UpdateError::signatureInvalid, QStringLiteral("The update feed's signature does not verify.")));
    readFeed();
}

void Updater::readFeed()
{
    // Takes the bytes out of the session, since nothing needs them after parsing.
    const auto items = UpdateFeed::parse(std::exchange(session_->feed, {}));
    if (!items)
        return fail(UpdateError::engine(UpdateError::feedInvalid, QStringLiteral("The update feed could not be read.")));
    // A skipped build is hidden from scheduled checks only; a user who asks gets it offered again.
    const QString skipped = session_->userInitiated ? QString() : skippedBuild();
    const auto verdict = UpdateFeed::choose(*items, installedBuild(), environment_.systemVersion, skipped);
    // Without a release to offer, a background check ends silently. A user's check keeps its
    // session until the message is acknowledged, so a further check meanwhile brings that panel
    // forward.
    if (!verdict) {
        if (!session_->userInitiated)
            return endSession();
        return driver_.showNoUpdate(verdict.failure(), [this, n = session_->number] {
            if (session_ && session_->number == n)
                endSession();
        });
    }
    offer(*verdict);
}

void Updater::offer(const UpdateItem& found)
{
    UpdateItem item = found;
    if (!UpdateAddress::mayOpen(item.infoURL))
        item.infoURL = QUrl();   // the panel's link opens a browser; only https goes there
    // Stored before mayProceed(), which hands the session's item to the delegate. From here on
    // fail() also shows errors of background checks.
    session_->item = item;
    if (!mayProceed())
        return endSession();
    driver_.showUpdateFound(item, [this, n = session_->number](UpdateChoice choice) {
        if (session_ && session_->number == n)
            answerOffer(choice);
    });
    // Notes embedded in the feed win over a link, and a release with neither has nothing to load.
    if (!item.embeddedNotes.isEmpty() || item.releaseNotesURL.isEmpty())
        return;
    // Trouble with the notes is only reported to the panel; the offer itself stays open.
    if (!UpdateAddress::mayFetch(item.releaseNotesURL))
        return driver_.showReleaseNotesFailed(
            UpdateError::engine(UpdateError::feedUnavailable, QStringLiteral("The release notes address is not secure.")));
    fetchReleaseNotes(item.releaseNotesURL);
}

void Updater::fetchReleaseNotes(const QUrl& url)
{
    QNetworkReply* reply = get(url);
    session_->notesReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, n = session_->number] {
        // Comes before the session test so that replies of ended sessions are freed too. Deletion
        // waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        if (!session_ || session_->number != n)
            return;
        if (reply->error() != QNetworkReply::NoError)
            return driver_.showReleaseNotesFailed(UpdateError::engine(UpdateError::feedUnavailable, replyError(reply)));
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QStringList parts = contentType.split(QLatin1Char(';'));
        QString encoding;
        // From `text/html; charset="utf-8"` the type is text/html and the encoding utf-8: mid(8)
        // cuts off "charset=" and the quotes are removed. Without a charset the encoding stays
        // empty.
        for (const QString& part : parts.mid(1)) {
            if (part.trimmed().startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
                encoding = part.trimmed().mid(8).remove(QLatin1Char('"'));
        }
        driver_.showReleaseNotes(reply->readAll(), parts.value(0).trimmed(), encoding, reply->url());
    });
}

void Updater::answerOffer(UpdateChoice choice)
{
    // Skipping stores the build for later background checks and then ends the session like any
    // other answer that is not install.
    if (choice == UpdateChoice::skip)
        setSetting(QStringLiteral("skippedBuild"), session_->item.build);
    if (choice != UpdateChoice::install || session_->item.informationOnly)
        return endSession();
    // The offer may have been on screen since before a scan or cleanup began.
    if (!mayProceed())
        return endSession();
    startDownload();
}

void Updater::startDownload()
{
    if (!UpdateAddress::mayFetch(session_->item.archiveURL))
        return fail(UpdateError::engine(UpdateError::archiveInvalid, QStringLiteral("The release names no secure archive address.")));
    try {
        // The folder goes into the session at once, so whatever fails later, endSession() removes
        // it.
        session_->staging = UpdateInstaller::makeStagingFolder(applicationBundle_);
    } catch (const UpdateError& error) {
        return fail(error);
    }
    session_->download = std::make_unique<QFile>(QString::fromStdString((session_->staging / "archive").string()));
    if (!session_->download->open(QIODevice::WriteOnly))
        return fail(UpdateError::engine(UpdateError::notInstallable, session_->download->errorString()));

    const quint64 n = session_->number;
    driver_.showDownloadStarted([this, n] {
        if (session_ && session_->number == n)
            cancel();
    });
    QNetworkReply* reply = fetch(session_->item.archiveURL, &Updater::downloadFinished);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, n] {
        if (!session_ || session_->number != n)
            return;
        // The server's length is preferred; the feed's figure serves only when the server sends
        // none, and with neither the panel is told no length.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > 0)
            driver_.showExpectedLength(std::uint64_t(length));
        else if (session_->item.archiveLength > 0)
            driver_.showExpectedLength(session_->item.archiveLength);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, n] {
        if (!session_ || session_->number != n)
            return;
        // Each chunk goes straight to disk, so the archive does not pile up in memory. A short
        // write, as on a full disk, fails the session, and ending it aborts the transfer.
        const QByteArray chunk = reply->readAll();
        if (session_->download->write(chunk) != chunk.size())
            return fail(UpdateError::engine(UpdateError::downloadFailed, session_->download->errorString()));
        driver_.showBytesReceived(std::uint64_t(chunk.size()));
    });
}

void Updater::downloadFinished(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return fail(UpdateError::engine(UpdateError::downloadFailed, replyError(reply)));
    // Bytes not yet taken by the readyRead handler are still in the reply. The flush brings out
    // write errors before the file is verified.
    const QByteArray rest = reply->readAll();
    if (session_->download->write(rest) != rest.size() || !session_->download->flush())
        return fail(UpdateError::engine(UpdateError::downloadFailed, session_->download->errorString()));
    if (!rest.isEmpty())
        driver_.showBytesReceived(std::uint64_t(rest.size()));
    // The worker opens the file by its path, so it must be complete and closed first.
    session_->download->close();
    verifyAndExtract();
}

void Updater::verifyAndExtract()
{
    const auto identifier = PathPolicy::bundleID(applicationBundle_);
    if (!identifier)
        return fail(UpdateError::engine(UpdateError::archiveInvalid, QStringLiteral("The installed bundle has no identifier.")));
    driver_.showExtractionStarted();
    // Set before the thread starts, so that endSession() knows it must wait for the worker before
    // removing the folder.
    session_->extracting = true;
    const quint64 n = session_->number;
    // The worker gets copies of all it needs, because session_ belongs to this object's thread and
    // may end at any time. For the same reason stillCurrent is called only inside posted
    // functions, which run on this thread.
    const fs::path archive = session_->staging / "archive";
    const fs::path folder = session_->staging / "extracted";
    const QString signature = session_->item.edSignature;
    const QString key = publicKey_;
    const QString offeredBuild = session_->item.build;
    const QString installed = installedBuild();
    const auto stillCurrent = [this, n] { return session_ && session_->number == n; };
    worker_ = QThread::create([=, this] {
        // Queues a function to run on this object's thread; driver and session are touched only
        // there.
        const auto post = [this](auto function) { QMetaObject::invokeMethod(this, function, Qt::QueuedConnection); };
        try {
            // Nothing of the archive is looked at before its signature holds.
            if (!UpdateSignature::verifyFile(archive, signature, key))
                throw UpdateError::engine(UpdateError::signatureInvalid, QStringLiteral("The archive's signature does not verify."));
            std::error_code error;
            fs::create_directory(folder, error);
            if (error)
                throw UpdateError::engine(UpdateError::installFailed, QString::fromStdString(error.message()));
            // Starting at -1 lets a first fraction of 0 through. After 0.50 was shown, 0.505 is
            // dropped and 0.52 goes out, which keeps the event queue short; 1.0 always passes.
            double shown = -1;
            UpdateArchive::extract(archive, folder, [&](double fraction) {
                if (fraction - shown < 0.01 && fraction < 1.0)
                    return;
                shown = fraction;
                post([=, this] { if (stillCurrent()) driver_.showExtractionProgress(fraction); });
            });
            // The signature covers the archive, not the feed's claims about it, so identifier and
            // build are checked on the unpacked bundle before it is offered for installation.
            const fs::path bundle = UpdateInstaller::findBundle(folder, *identifier);
            const QString build = UpdateInstaller::requireNewerBuild(bundle, offeredBuild, installed);
            post([=, this] {
                if (stillCurrent())
                    extracted(bundle, build);
            });
        } catch (const UpdateError& failure) {
            post([=, this] {
                if (stillCurrent()) {
                    // The worker is done with the folder by now, so endSession(), called by
                    // fail(), need not wait for it.
                    session_->extracting = false;
                    fail(failure);
                }
            });
        }
    });
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    worker_->start();
}

void Updater::extracted(const fs::path& bundle, const QString& build)
{
    session_->extracting = false;
    session_->bundle = bundle;
    session_->bundleBuild = build;
    driver_.showReadyToInstall([this, n = session_->number](UpdateChoice choice) {
        if (session_ && session_->number == n)
            answerReady(choice);
    });
}

void Updater::answerReady(UpdateChoice choice)
{
    // Any other answer discards the unpacked bundle with the session; a later update downloads it
    // again.
    if (choice != UpdateChoice::install)
        return endSession();
    requestTermination();
}

// Every way to the installation passes here or through applicationWillTerminate; both ask first.
void Updater::requestTermination()
{
    // The delegate is asked on each attempt, as the panel may have been open for long and the
    // answer may have changed.
    if (!mayProceed())
        return endSession();
    // Set before the quit request and left on after a refusal, so that a later quit for any other
    // reason still installs the update through applicationWillTerminate().
    session_->awaitingTermination = true;
    publishCanCheck();
    if (!environment_.requestTermination()) {
        // The quit rules refused; the installing panel offers to ask again.
        driver_.showInstalling(false, [this, n = session_->number] {
            if (session_ && session_->number == n)
                requestTermination();
        });
        return;
    }
    driver_.showInstalling(true, {});
    install();
}

void Updater::applicationWillTerminate()
{
    // A quit installs only what the user already agreed to install; an update still downloading or
    // merely offered is left alone.
    if (!session_ || !session_->awaitingTermination)
        return;
    if (!mayProceed())
        return endSession();
    install();
}

void Updater::install()
{
    try {
        // After the swap session_->bundle is the path of the old bundle, which endSession()
        // deletes with the staging folder.
        UpdateInstaller::replace(applicationBundle_, session_->bundle);
    } catch (const UpdateError& error) {
        return fail(error);
    }
    // Written before the relaunch so that the new process finds it in reportInstalledUpdate().
    setSetting(QStringLiteral("installedBuild"), session_->bundleBuild);
    UpdateInstaller::relaunch(applicationBundle_);
    endSession();
    driver_.dismiss();
}

// Whether to stay silent is worked out first, because endSession() takes away the session it
// depends on.
void Updater::fail(const UpdateError& error)
{
    // A scheduled check stays silent about an unreachable or broken feed; once an update was
    // offered, the user follows it and sees every failure.
    const bool silent = !session_->userInitiated && session_->item.build.isEmpty();
    // The failed session ends at once, so its panel does not block new checks while it waits.
    endSession();
    if (!silent)
        driver_.showError(error, [] {});
}

void Updater::cancel()
{
    endSession();
    driver_.dismiss();
}

void Updater::endSession()
{
    if (!session_)
        return;
    // The session is moved out before the aborts, because abort() emits finished() at once; the
    // handlers then find no session and do not report the abort as a failure.
    std::unique_ptr<Session> ended = std::move(session_);
    ++sessionNumber_;
    if (ended->reply)
        ended->reply->abort();
    if (ended->notesReply)
        ended->notesReply->abort();
    // Closes the file before its folder is deleted.
    ended->download.reset();
    if (!ended->staging.empty()) {
        if (ended->extracting && worker_)
            worker_->wait();   // the worker writes into the staging folder
        UpdateInstaller::discard(ended->staging);
    }
    // With session_ empty a new check is possible, and the timer is set again in case it fired
    // during the session.
    publishCanCheck();
    schedule();
}

// A delegate refuses by throwing an UpdateError, which is shown to the user even in a background
// check; returning normally means consent. Without a delegate the questions do nothing, so the
// answer is yes.
bool Updater::askDelegate(const std::function<void()>& question)
{
    try {
        question();
        return true;
    } catch (const UpdateError& refusal) {
        driver_.showError(refusal, [] {});
        return false;
    }
}

bool Updater::mayProceed()
{
    const UpdateItem item = session_->item;
    return askDelegate([this, &item] {
        if (delegate_)
            delegate_->shouldProceedWithUpdate(item);
    });
}

// --- settings, schedule and helpers ----------------------------------------------------------

void Updater::reportInstalledUpdate()
{
    const QVariant build = setting(QStringLiteral("installedBuild"));
    if (!build.isValid())
        return;
    // Removed before the comparison, so an update is announced once at most. If the stored build
    // is not the one now in place, nothing is announced.
    removeSetting(QStringLiteral("installedBuild"));
    if (UpdateFeed::compareVersions(build.toString(), installedBuild()) == 0)
        driver_.showInstalled(true, [] {});
}

// A download or extraction cut short by a crash leaves its hidden folder next to the bundle.
void Updater::removeLeftoverStaging()
{
    const std::string prefix = "." + applicationBundle_.filename().string() + ".update-";
    std::error_code error;
    for (fs::directory_iterator it(applicationBundle_.parent_path(), error), end; !error && it != end; it.increment(error)) {
        // rfind with position 0 tests only the start of the name: `.Name.app.update-a1B2c3`
        // matches the prefix of Name.app. Links are left alone, since the staging folders are real
        // directories.
        if (it->path().filename().string().rfind(prefix, 0) == 0 && !PathPolicy::isLink(it->path()))
            UpdateInstaller::discard(it->path());
    }
}

void Updater::schedule()
{
    scheduleTimer_.stop();
    if (!started_ || !automaticallyChecks())
        return;
    // With a 24-hour interval and a check two hours ago the wait is 22 hours, 79,200,000 ms. An
    // overdue or first check gets 0 and runs as soon as the event loop turns; waits beyond the
    // timer's int range are cut to about 24.8 days.
    const qint64 interval = qint64(environment_.checkInterval.count()) * 1000;
    const QDateTime last = lastCheck();
    const qint64 wait = last.isValid() ? QDateTime::currentDateTimeUtc().msecsTo(last.addMSecs(interval)) : 0;
    scheduleTimer_.start(int(std::clamp<qint64>(wait, 0, INT_MAX)));
}

QNetworkReply* Updater::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(60 * 1000);
    // A redirect is followed only to an address that could have been fetched directly.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    // Under this policy Qt holds a redirect until redirectAllowed is emitted. An abort ends in
    // finished() with an error, so a refused target reaches the usual failure path.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (UpdateAddress::mayFetch(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

QNetworkReply* Updater::fetch(const QUrl& url, void (Updater::*arrived)(QNetworkReply*))
{
    QNetworkReply* reply = get(url);
    // The previous fetch has already finished when the next step starts, so one pointer is enough
    // for endSession() to abort what is running.
    session_->reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, arrived, n = session_->number] {
        reply->deleteLater();
        if (session_ && session_->number == n)
            (this->*arrived)(reply);
    });
    return reply;
}

QString Updater::installedBuild() const
{
    // A bundle without a build counts as 0, so any release with a positive number orders above it.
    return QString::fromStdString(BWKVersion::buildIn(applicationBundle_).value_or("0"));
}

QVariant Updater::setting(const QString& key, const QVariant& fallback) const
{
    return QSettings().value(environment_.settingsGroup + QLatin1Char('/') + key, fallback);
}

void Updater::setSetting(const QString& key, const QVariant& value)
{
    QSettings().setValue(environment_.settingsGroup + QLatin1Char('/') + key, value);
}

void Updater::removeSetting(const QString& key)
{
    QSettings().remove(environment_.settingsGroup + QLatin1Char('/') + key);
}

void Updater::publishCanCheck()
{
    // Called after each change of state; the last published value is remembered so that the signal
    // goes out only when the answer really changes.
    const bool now = canCheckForUpdates();
    if (now == publishedCanCheck_)
        return;
    publishedCanCheck_ = now;
    emit canCheckForUpdatesChanged(now);
}

#pragma once
#include "lifecycle/CleanupAppRuntime.h"

#include <QCoroTask>
#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The bundles a cleanup must leave alone, keyed by the path given to prepare, with the note to show.
struct CleanupPreparation {
    std::map<std::string, std::string> skipped;
};

// What became of one application after the cleanup.
struct CleanupReopenResult {
    std::string note;
    bool failed = false;

    friend bool operator==(const CleanupReopenResult&, const CleanupReopenResult&) = default;
};

// Quits the running applications of the bundles about to be cleaned and reopens them afterwards.
// Lives on the GUI thread; its waits are coroutines that give the event loop back at every pause.
// The caller keeps it alive until every call it started has finished.
class CleanupAppLifecycle : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<double()>;
    using Pause = std::function<QCoro::Task<>()>;

    static constexpr double defaultTimeout = 20.0;

    // Empty `runtime`, `now` or `pause` take the defaults: the workspace of this machine, the system
    // uptime in seconds, and a 0.1 s timer that ends early when the coordinator is cancelled.
    CleanupAppLifecycle(std::shared_ptr<CleanupAppRuntime> runtime, bool english, double timeout = defaultTimeout,
                        Clock now = {}, Pause pause = {});
    // Every default, messages in English when `english` is set and in German otherwise.
    explicit CleanupAppLifecycle(bool english);

    // True when any running process belongs to the canonical form of `bundle`. Synchronous.
    bool isRunning(const std::filesystem::path& bundle);

    // Asks the processes of each bundle to quit, one bundle after the other, main instances first,
    // and waits at most `timeout` seconds per bundle. Bundles that fail validation or do not quit
    // completely in time (or whose wait cancel() ended) are returned in `skipped`; the bundles after
    // a cancel() are neither validated nor asked, and are returned in `skipped` with the cancelled
    // message. `progress` receives each validated bundle exactly as given, before its processes are
    // asked to quit.
    QCoro::Task<CleanupPreparation> prepare(std::vector<std::filesystem::path> apps,
                                            std::function<void(const std::filesystem::path&)> progress = {});

    // Starts again, in ascending path order, the main instances the last prepare quit, for the
    // bundles in `safePaths`; one result per bundle not already running again. A bundle whose wait a
    // cancel() ended while its applications were still closing is first waited for until its
    // deadline; when they are still there then, its result says so. Forgets what prepare
    // remembered, so a second call returns nothing.
    QCoro::Task<std::map<std::string, CleanupReopenResult>> reopen(std::set<std::string> safePaths);

    // Ends every wait of prepare at once; no bundle after it is asked to quit. Reopening still
    // waits for the applications that were asked and are closing (see reopen).
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // The bundles (as given to prepare) whose main instances the last prepare asked to quit.
    std::set<std::string> quitApplications() const;

    static std::string notFullyQuitMessage(bool english);
    static std::string notReopenedMessage(bool english);
    static std::string reopenFailedPrefix(bool english);
    static std::string reopenedMessage(bool english);
    // A bundle a cancel left alone, or whose wait it ended.
    static std::string cancelledMessage(bool english);
    // Asked to quit before a cancel and still there at its deadline: not reopened.
    static std::string stillClosingMessage(bool english);

private:
    // Returns the deadline of the bundle's waits.
    QCoro::Task<double> quit(std::filesystem::path app, std::filesystem::path bundle);
    QCoro::Task<> sleepUnlessCancelled();
    bool mainInstanceRunning(const std::filesystem::path& bundle);
    bool stillAlive(const CleanupProcess& process, const std::vector<CleanupProcess>& current) const;
    bool anyAlive(const std::vector<CleanupProcess>& instances);
    QCoro::Task<> awaitClosing(const std::vector<CleanupProcess>& instances, double deadline);

    std::shared_ptr<CleanupAppRuntime> runtime_;
    double timeout_;
    Clock now_;
    Pause pause_;
    std::map<std::string, std::vector<CleanupProcess>> originals_;
    // The bundles whose wait a cancel ended while they were still running, with their deadline.
    std::map<std::string, double> closing_;
    bool english_;
    bool cancelled_ = false;
};

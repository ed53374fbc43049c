/*
 * Quits the applications of the bundles to be cleaned and later starts them again. prepare handles
 * one bundle at a time through quit, which remembers its main instances in originals_ before
 * asking them to leave; reopen consumes that memory, so it has to follow prepare. Both suspend at
 * their pauses, during which cancel can set the flag that the loops check. A bundle still running
 * when cancelled is carried over in closing_ with its deadline, so that reopen can finish the
 * wait.
 */
#include "lifecycle/CleanupAppLifecycle.h"

#include <QCoroTimer>

#include "platform/Errors.h"
#include "lifecycle/WorkspaceCleanupRuntime.h"
#include "platform/AppText.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace fs = std::filesystem;

namespace {

double systemUptime()
{
    // The monotonic clock does not jump when the system time is set, so deadlines built from it
    // stay valid.
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

// The default pause captures `this`, so it may only run while this object exists. A pause passed
// in replaces it entirely and decides for itself how soon a cancel is noticed.
CleanupAppLifecycle::CleanupAppLifecycle(std::shared_ptr<CleanupAppRuntime> runtime, bool english, double timeout,
                                         Clock now, Pause pause)
    : runtime_(runtime ? std::move(runtime) : std::make_shared<WorkspaceCleanupRuntime>())
    , timeout_(timeout)
    , now_(now ? std::move(now) : Clock(systemUptime))
    , pause_(pause ? std::move(pause) : Pause([this] { return sleepUnlessCancelled(); }))
    , english_(english)
{
}

CleanupAppLifecycle::CleanupAppLifecycle(bool english)
    : CleanupAppLifecycle(nullptr, english)
{
}

std::string CleanupAppLifecycle::notFullyQuitMessage(bool english)
{
    return AppText::choose(english,
        "App wurde nicht vollständig beendet, eventuell wartet sie auf das Speichern von Dokumenten. "
        "Keine Bereinigung ausgeführt.",
        "The app did not fully quit, possibly because it is waiting to save documents. No cleanup was performed.");
}

std::string CleanupAppLifecycle::notReopenedMessage(bool english)
{
    return AppText::choose(english,
        "Nicht automatisch geöffnet: Signatur nicht als gültig bestätigt. Bitte die Sicherung prüfen.",
        "Not reopened automatically: a valid signature was not confirmed. Please check the backup.");
}

std::string CleanupAppLifecycle::reopenFailedPrefix(bool english)
{
    return AppText::choose(english, "Automatisches Öffnen fehlgeschlagen: ", "Automatic reopening failed: ");
}

std::string CleanupAppLifecycle::reopenedMessage(bool english)
{
    return AppText::choose(english, "Automatisch wieder geöffnet.", "Reopened automatically.");
}

std::string CleanupAppLifecycle::cancelledMessage(bool english)
{
    return AppText::choose(english, "Abgebrochen.", "Cancelled.");
}

std::string CleanupAppLifecycle::stillClosingMessage(bool english)
{
    return AppText::choose(english,
        "Die App wird noch beendet, eventuell wartet sie auf das Speichern von Dokumenten; sie wird danach nicht "
        "automatisch wieder geöffnet.",
        "The app is still quitting, possibly because it is waiting to save documents; it will not be reopened "
        "automatically afterwards.");
}

std::set<std::string> CleanupAppLifecycle::quitApplications() const
{
    std::set<std::string> quit;
    // A bundle without a running main instance is remembered with an empty list, and nothing was
    // quit that would need reopening.
    for (const auto& [path, instances] : originals_)
        if (!instances.empty())
            quit.insert(path);
    return quit;
}

void CleanupAppLifecycle::cancel()
{
    // Only sets a flag, which the waits see at their next check. Nothing clears it, so a later
    // prepare on the same object skips all its bundles.
    cancelled_ = true;
}

bool CleanupAppLifecycle::isRunning(const fs::path& bundle)
{
    // Resolved once for the whole list instead of again for each process.
    const std::string physical = CleanupBundlePath::physical(PathPolicy::canonical(bundle));
    const auto current = runtime_->processes();
    return std::any_of(current.begin(), current.end(),
                       [&](const CleanupProcess& process) { return process.belongsPhysical(physical); });
}

bool CleanupAppLifecycle::mainInstanceRunning(const fs::path& bundle)
{
    const auto current = runtime_->processes();
    return std::any_of(current.begin(), current.end(),
                       [&](const CleanupProcess& process) { return process.isMain(bundle); });
}

bool CleanupAppLifecycle::stillAlive(const CleanupProcess& process, const std::vector<CleanupProcess>& current) const
{
    // The system reuses process ids, so the launch time must match as well; otherwise a new
    // process with an old id would pass for the one that was asked to quit.
    return std::any_of(current.begin(), current.end(), [&](const CleanupProcess& other) {
        return other.pid == process.pid && other.launched == process.launched;
    });
}

// Short slices rather than the cancel signal with a time limit: a signal queued just as the limit
// runs out would reach a wait that has already ended. Once cancelled, only the wait for the
// applications still closing pauses, and that wait is not cut short.
QCoro::Task<> CleanupAppLifecycle::sleepUnlessCancelled()
{
    constexpr auto slice = std::chrono::milliseconds(10);
    if (cancelled_) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        co_return;
    }
    // Ten slices of 10 ms make the usual 0.1 s, while a cancel is noticed after about one slice.
    for (int slices = 0; slices < 10 && !cancelled_; ++slices)
        co_await QCoro::sleepFor(slice);
}

QCoro::Task<CleanupPreparation> CleanupAppLifecycle::prepare(std::vector<fs::path> apps,
                                                             std::function<void(const fs::path&)> progress)
{
    // Drops what an earlier prepare left behind, so reopen acts only on the bundles of this run.
    originals_.clear();
    closing_.clear();
    CleanupPreparation preparation;
    for (const fs::path& app : apps) {
        // The user asked for nothing more to be quit.
        if (cancelled_) {
            preparation.skipped[app.string()] = cancelledMessage(english_);
            continue;
        }
        fs::path bundle;
        try {
            bundle = PathPolicy::validate(app, false, english_);
        } catch (...) {
            // Results are keyed by the path as given, not the validated one, so the caller can
            // look them up with its own strings. One invalid bundle does not stop the others.
            preparation.skipped[app.string()] = localizedDescription(std::current_exception(), english_);
            continue;
        }
        if (progress)
            progress(app);
        const double deadline = co_await quit(app, bundle);
        // Asked afresh, since quit returns for three reasons: everything ended, the deadline
        // passed, or a cancel came. Helper processes count as running too.
        const bool running = isRunning(app);
        // After a cancel the bundle is skipped even if its application did quit; it still stays in
        // originals_, so reopen can start it again.
        if (running || cancelled_)
            preparation.skipped[app.string()] = notFullyQuitMessage(english_);
        // Only a wait that was cut short is carried over. A bundle that ran into its deadline has
        // used up its time.
        if (running && cancelled_)
            closing_[app.string()] = deadline;
        // Listing the processes takes a moment; with many bundles and nothing to wait for, the
        // event loop still gets a turn after each one so the window never stalls.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return preparation;
}

// One deadline covers both waits, so a bundle never gets more than `timeout` seconds in all. Helper
// processes are asked only once the main instances went, because an application usually ends its
// own helpers while it quits.
QCoro::Task<double> CleanupAppLifecycle::quit(fs::path app, fs::path bundle)
{
    // This snapshot fixes who is asked to quit; processes that start later are not asked, but
    // isRunning still sees them.
    std::vector<CleanupProcess> matching;
    for (auto& process : runtime_->processes())
        if (process.belongs(bundle))
            matching.push_back(std::move(process));
    std::vector<CleanupProcess> mains;
    std::copy_if(matching.begin(), matching.end(), std::back_inserter(mains),
                 [&](const CleanupProcess& process) { return process.isMain(bundle); });
    // Stored before anyone is asked, because the process list no longer shows these instances once
    // they quit. Helpers are left out, so they are not started separately.
    originals_[app.string()] = mains;

    const double deadline = now_() + timeout_;
    bool mainsRemain = false;
    if (!mains.empty()) {
        for (const auto& process : mains)
            runtime_->requestQuit(process);
        // The state is checked before the first pause, so an application that is already gone
        // costs no waiting time.
        while (mainInstanceRunning(bundle) && now_() < deadline && !cancelled_)
            co_await pause_();
        // Checked again because the loop may also have ended by deadline or cancel; while a main
        // instance remains, its helpers are left alone.
        mainsRemain = mainInstanceRunning(bundle);
    }
    if (!mainsRemain) {
        for (const auto& process : matching) {
            if (process.isMain(bundle))
                continue;
            // The process list is read again for each helper, as one may have ended by itself or
            // together with another in the meantime.
            if (stillAlive(process, runtime_->processes()))
                runtime_->requestQuit(process);
        }
    }
    // Uses what is left of the shared deadline: with 20 s in all and main instances that took 15
    // s, the helpers have 5 s.
    while (isRunning(app) && now_() < deadline && !cancelled_)
        co_await pause_();
    co_return deadline;
}

bool CleanupAppLifecycle::anyAlive(const std::vector<CleanupProcess>& instances)
{
    const auto current = runtime_->processes();
    return std::any_of(instances.begin(), instances.end(),
                       [&](const CleanupProcess& process) { return stillAlive(process, current); });
}

// The user may still be answering an application's question about its documents: it was asked
// before the cancel, so it is given the rest of its time, as if nothing had been cancelled.
QCoro::Task<> CleanupAppLifecycle::awaitClosing(const std::vector<CleanupProcess>& instances, double deadline)
{
    // The cancel flag is deliberately not part of this condition, since this wait follows a
    // cancel. A deadline that has already passed means no pause at all.
    while (anyAlive(instances) && now_() < deadline)
        co_await pause_();
}

QCoro::Task<std::map<std::string, CleanupReopenResult>> CleanupAppLifecycle::reopen(std::set<std::string> safePaths)
{
    std::map<std::string, CleanupReopenResult> results;
    // Moved into locals before the first suspension, so the loop does not depend on members that
    // another call could change while it waits.
    const auto remembered = std::exchange(originals_, {});
    const auto closing = std::exchange(closing_, {});
    for (const auto& [path, instances] : remembered) {
        if (instances.empty())
            continue;
        // With a request at second 100, a timeout of 20 and a cancel at 105, this waits until 120
        // at most, less if the application goes earlier.
        if (const auto wait = closing.find(path); wait != closing.end()) {
            co_await awaitClosing(instances, wait->second);
            if (anyAlive(instances)) {
                results[path] = {stillClosingMessage(english_), false};
                continue;
            }
        }
        const fs::path raw(path);
        const fs::path bundle = PathPolicy::canonical(raw);
        // Read after the wait above, so that it shows the state right before the decision to open.
        const auto current = runtime_->processes();
        const bool runningAgain = std::any_of(current.begin(), current.end(),
                                              [&](const CleanupProcess& process) { return process.isMain(bundle); });
        const bool remainsAlive = std::any_of(instances.begin(), instances.end(),
                                              [&](const CleanupProcess& process) { return stillAlive(process, current); });
        // Either a main instance was started again in the meantime or an original never went.
        // Opening is unnecessary in both cases, and the bundle gets no result.
        if (runningAgain || remainsAlive)
            continue;
        // The strings must equal the paths given to prepare; another spelling of the same bundle
        // counts as not confirmed.
        if (!safePaths.contains(path)) {
            results[path] = {notReopenedMessage(english_), true};
            continue;
        }
        // Hidden only if each remembered instance was: with one hidden and one visible, the
        // application opens visibly. The list is not empty here, so all_of cannot be true by
        // default.
        const bool hidden = std::all_of(instances.begin(), instances.end(),
                                        [](const CleanupProcess& process) { return process.hidden; });
        // Caught per application, so a failed start becomes that bundle's note and the remaining
        // ones are still opened.
        try {
            co_await runtime_->open(raw, hidden);
            results[path] = {reopenedMessage(english_), false};
        } catch (...) {
            results[path] = {reopenFailedPrefix(english_) + localizedDescription(std::current_exception(), english_), true};
        }
    }
    co_return results;
}

#include "lifecycle/CleanupAppLifecycle.h"

#include <QCoroTimer>

#include "platform/Errors.h"
#include "lifecycle/WorkspaceCleanupRuntime.h"
#include "platform/AppText.h"
#include "scan/PathPolicy.h"

#include <QCoroSignal>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace fs = std::filesystem;

namespace {

double systemUptime()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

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

void CleanupAppLifecycle::cancel()
{
    cancelled_ = true;
    emit cancelRequested();
}

bool CleanupAppLifecycle::isRunning(const fs::path& bundle)
{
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
    return std::any_of(current.begin(), current.end(), [&](const CleanupProcess& other) {
        return other.pid == process.pid && other.launched == process.launched;
    });
}

QCoro::Task<> CleanupAppLifecycle::sleepUnlessCancelled()
{
    if (cancelled_)
        co_return;
    co_await qCoro(this, &CleanupAppLifecycle::cancelRequested, std::chrono::milliseconds(100));
}

QCoro::Task<CleanupPreparation> CleanupAppLifecycle::prepare(std::vector<fs::path> apps,
                                                             std::function<void(const fs::path&)> progress)
{
    originals_.clear();
    CleanupPreparation preparation;
    for (const fs::path& app : apps) {
        fs::path bundle;
        try {
            bundle = PathPolicy::validate(app, false, english_);
        } catch (...) {
            preparation.skipped[app.string()] = localizedDescription(std::current_exception(), english_);
            continue;
        }
        if (progress)
            progress(app);
        co_await quit(app, bundle);
        if (isRunning(app) || cancelled_)
            preparation.skipped[app.string()] = notFullyQuitMessage(english_);
        // Listing the processes takes a moment; with many bundles and nothing to wait for, the
        // event loop still gets a turn after each one so the window never stalls.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return preparation;
}

// One deadline covers both waits, so a bundle never gets more than `timeout` seconds in all. Helper
// processes are asked only once the main instances went, because an application usually ends its
// own helpers while it quits.
QCoro::Task<> CleanupAppLifecycle::quit(fs::path app, fs::path bundle)
{
    std::vector<CleanupProcess> matching;
    for (auto& process : runtime_->processes())
        if (process.belongs(bundle))
            matching.push_back(std::move(process));
    std::vector<CleanupProcess> mains;
    std::copy_if(matching.begin(), matching.end(), std::back_inserter(mains),
                 [&](const CleanupProcess& process) { return process.isMain(bundle); });
    originals_[app.string()] = mains;

    const double deadline = now_() + timeout_;
    bool mainsRemain = false;
    if (!mains.empty()) {
        for (const auto& process : mains)
            runtime_->requestQuit(process);
        while (mainInstanceRunning(bundle) && now_() < deadline && !cancelled_)
            co_await pause_();
        mainsRemain = mainInstanceRunning(bundle);
    }
    if (!mainsRemain) {
        for (const auto& process : matching) {
            if (process.isMain(bundle))
                continue;
            if (stillAlive(process, runtime_->processes()))
                runtime_->requestQuit(process);
        }
    }
    while (isRunning(app) && now_() < deadline && !cancelled_)
        co_await pause_();
}

QCoro::Task<std::map<std::string, CleanupReopenResult>> CleanupAppLifecycle::reopen(std::set<std::string> safePaths)
{
    std::map<std::string, CleanupReopenResult> results;
    const auto remembered = std::exchange(originals_, {});
    for (const auto& [path, instances] : remembered) {
        if (instances.empty())
            continue;
        const fs::path raw(path);
        const fs::path bundle = PathPolicy::canonical(raw);
        const auto current = runtime_->processes();
        const bool runningAgain = std::any_of(current.begin(), current.end(),
                                              [&](const CleanupProcess& process) { return process.isMain(bundle); });
        const bool remainsAlive = std::any_of(instances.begin(), instances.end(),
                                              [&](const CleanupProcess& process) { return stillAlive(process, current); });
        if (runningAgain || remainsAlive)
            continue;
        if (!safePaths.contains(path)) {
            results[path] = {notReopenedMessage(english_), true};
            continue;
        }
        const bool hidden = std::all_of(instances.begin(), instances.end(),
                                        [](const CleanupProcess& process) { return process.hidden; });
        try {
            co_await runtime_->open(raw, hidden);
            results[path] = {reopenedMessage(english_), false};
        } catch (...) {
            results[path] = {reopenFailedPrefix(english_) + localizedDescription(std::current_exception(), english_), true};
        }
    }
    co_return results;
}

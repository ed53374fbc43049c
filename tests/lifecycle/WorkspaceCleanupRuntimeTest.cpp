// The Linux runtime against real processes: the stand-in application of tests/lifecycle-fixtures is
// placed as a bundle's executable, started, listed and asked to quit.
#include "platform/Errors.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/WorkspaceCleanupRuntime.h"
#include "scan/PathPolicy.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const auto patience = 60s;

// The message a failed task ends with, or absent when it succeeds. QCoro::waitFor cannot be used on
// a task that fails: the failure never reaches it and its event loop would run forever.
QCoro::Task<std::optional<std::string>> failureOf(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
        co_return localizedDescription(std::current_exception());
    }
    co_return std::nullopt;
}

template <class Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string linkTarget(const std::string& link)
{
    std::error_code error;
    return fs::read_symlink(link, error).string();
}

// Bundles holding the stand-in application. Removing a bundle's Info.plist makes its instances end
// by themselves, which is how every test leaves nothing running behind.
class FixtureApps {
public:
    ~FixtureApps()
    {
        std::error_code error;
        for (const auto& bundle : bundles_)
            fs::remove(bundle / "Contents/Info.plist", error);
        for (const auto& bundle : bundles_)
            EXPECT_TRUE(eventually([&] { return !anyProcessOf(bundle); })) << "left running: " << bundle;
    }

    fs::path make(const std::string& name, const std::string& mode)
    {
        const fs::path bundle = root_ / (name + ".app");
        BundleBuilder::app(bundle, name, readFile(LIFECYCLE_FIXTURE)).file("Contents/Resources/fixture-mode", mode);
        bundles_.push_back(bundle);
        return bundle;
    }

    const fs::path& root() const { return root_; }

    std::optional<CleanupProcess> mainInstance(const fs::path& bundle)
    {
        for (const auto& process : runtime.processes())
            if (process.isMain(bundle))
                return process;
        return std::nullopt;
    }

    bool anyProcessOf(const fs::path& bundle)
    {
        const auto all = runtime.processes();
        return std::any_of(all.begin(), all.end(), [&](const CleanupProcess& p) { return p.belongs(bundle); });
    }

    CleanupProcess start(const fs::path& bundle)
    {
        const auto failure = QCoro::waitFor(failureOf(runtime.open(bundle, false)));
        EXPECT_EQ(failure, std::nullopt);
        std::optional<CleanupProcess> found;
        EXPECT_TRUE(eventually([&] { return (found = mainInstance(bundle)).has_value(); })) << bundle;
        if (!found)
            return {};
        const fs::path ready = bundle / ("Contents/Resources/ready-" + std::to_string(found->pid));
        EXPECT_TRUE(eventually([&] { return fs::exists(ready); })) << "not ready: " << bundle;
        return *found;
    }

    // Asks the stand-in for its count of SIGTERMs received so far; every quit request sent before
    // this call is included.
    int termsReceived(const CleanupProcess& process, const fs::path& bundle)
    {
        ++reports_[process.pid];
        const std::string expected = "reports=" + std::to_string(reports_[process.pid]) + " ";
        ::kill(process.pid, SIGUSR2);
        std::string report;
        EXPECT_TRUE(eventually([&] {
            std::error_code error;
            if (!fs::exists(bundle / "Contents/Resources/report", error))
                return false;
            report = readFile(bundle / "Contents/Resources/report");
            return report.starts_with(expected);
        })) << "no report from " << process.pid;
        const auto at = report.find("terms=");
        return at == std::string::npos ? -1 : std::stoi(report.substr(at + 6));
    }

    WorkspaceCleanupRuntime runtime;

private:
    TempDir dir_;
    fs::path root_ = PathPolicy::canonical(dir_.path());
    std::vector<fs::path> bundles_;
    std::map<std::int32_t, int> reports_;
};

} // namespace

TEST(WorkspaceCleanupRuntime, OpenedApplicationIsListedAsMainInstanceAndQuitsWhenAsked)
{
    FixtureApps apps;
    const fs::path bundle = apps.make("Quits", "quits");
    const auto before = std::chrono::system_clock::now();

    const CleanupProcess process = apps.start(bundle);
    ASSERT_GT(process.pid, 0);

    EXPECT_TRUE(process.belongs(bundle));
    EXPECT_EQ(process.bundle, bundle);
    EXPECT_EQ(process.executable, bundle / "Contents/MacOS/Quits");
    EXPECT_FALSE(process.hidden);
    ASSERT_TRUE(process.launched.has_value());
    EXPECT_GT(*process.launched, before - 1min);
    EXPECT_LT(*process.launched, std::chrono::system_clock::now() + 1min);
    EXPECT_EQ(WorkspaceCleanupRuntime::process(process.pid), process) << "the launch time is stable between readings";

    const std::string proc = "/proc/" + std::to_string(process.pid);
    EXPECT_EQ(::getsid(process.pid), process.pid) << "started in its own session";
    for (const char* stream : {"/fd/0", "/fd/1", "/fd/2"})
        EXPECT_EQ(linkTarget(proc + stream), "/dev/null") << stream;
    EXPECT_EQ(linkTarget(proc + "/cwd"), "/");

    apps.runtime.requestQuit(process);
    EXPECT_TRUE(eventually([&] { return !apps.anyProcessOf(bundle); }));
}

TEST(WorkspaceCleanupRuntime, QuitRequestReachesOnlyTheSameLaunch)
{
    FixtureApps apps;
    const fs::path bundle = apps.make("Stubborn", "stubborn");
    const fs::path other = apps.make("Other", "quits");
    const CleanupProcess process = apps.start(bundle);
    ASSERT_GT(process.pid, 0);

    struct Stale {
        const char* what;
        CleanupProcess record;
    };
    const auto changed = [&](auto change) {
        CleanupProcess record = process;
        change(record);
        return record;
    };
    const Stale stale[] = {
        {"later launch", changed([](CleanupProcess& r) { *r.launched += 1s; })},
        {"launch time unknown", changed([](CleanupProcess& r) { r.launched.reset(); })},
        {"other bundle", changed([&](CleanupProcess& r) { r.bundle = other; })},
        {"no bundle", changed([](CleanupProcess& r) { r.bundle.reset(); })},
        {"other executable", changed([&](CleanupProcess& r) { r.executable = other / "Contents/MacOS/Other"; })},
        {"no executable", changed([](CleanupProcess& r) { r.executable.reset(); })},
    };
    for (const auto& record : stale) {
        apps.runtime.requestQuit(record.record);
        EXPECT_EQ(apps.termsReceived(process, bundle), 0) << record.what;
    }

    // The same record written through a link still names the same bundle.
    fs::create_symlink(bundle, apps.root() / "Link.app");
    apps.runtime.requestQuit(changed([&](CleanupProcess& r) { r.bundle = apps.root() / "Link.app"; }));
    EXPECT_EQ(apps.termsReceived(process, bundle), 1);

    apps.runtime.requestQuit(process);
    EXPECT_EQ(apps.termsReceived(process, bundle), 2);
    EXPECT_TRUE(apps.mainInstance(bundle).has_value()) << "it ignores the request, and nothing forces it";
}

TEST(WorkspaceCleanupRuntime, OwnProcessIsNeverSignalled)
{
    WorkspaceCleanupRuntime runtime;
    const auto own = WorkspaceCleanupRuntime::process(::getpid());
    ASSERT_TRUE(own.has_value());
    const auto all = runtime.processes();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const CleanupProcess& p) { return p.pid == ::getpid(); }));

    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &term, &previous);
    runtime.requestQuit(*own);
    sigset_t pending;
    ::sigpending(&pending);
    const bool signalled = sigismember(&pending, SIGTERM) == 1;
    if (signalled) {
        const timespec none {0, 0};
        ::sigtimedwait(&term, nullptr, &none);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_FALSE(signalled);
}

TEST(WorkspaceCleanupRuntime, OpenFailsWithTheSystemsMessage)
{
    TempDir dir;
    const fs::path root = PathPolicy::canonical(dir.path());
    BundleBuilder(root / "NoKey.app").info({{"CFBundleIdentifier", std::string("com.example.nokey")}});
    BundleBuilder(root / "Escape.app").info({{"CFBundleExecutable", std::string("../../../../bin/true")}});
    BundleBuilder(root / "Missing.app").info({{"CFBundleExecutable", std::string("Missing")}});
    BundleBuilder::app(root / "Plain.app", "Plain", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "Plain.app/Contents/MacOS/Plain", fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        fs::path bundle;
        std::string message;
    };
    const Case cases[] = {
        {root / "NoKey.app", (root / "NoKey.app").string() + ": Exec format error"},
        {root / "Escape.app", (root / "Escape.app").string() + ": Exec format error"},
        {root / "Missing.app", (root / "Missing.app/Contents/MacOS/Missing").string() + ": No such file or directory"},
        {root / "Plain.app", (root / "Plain.app/Contents/MacOS/Plain").string() + ": Permission denied"},
        {root / "Gone.app", (root / "Gone.app").string() + ": Exec format error"},
    };
    WorkspaceCleanupRuntime runtime;
    for (const auto& c : cases) {
        EXPECT_EQ(QCoro::waitFor(failureOf(runtime.open(c.bundle, false))), c.message) << c.bundle;
    }
}

TEST(WorkspaceCleanupRuntime, CoordinatorQuitsWaitsAndReopensRealApplications)
{
    FixtureApps apps;
    const fs::path quits = apps.make("Quits", "quits");
    const fs::path stubborn = apps.make("Stubborn", "stubborn");
    const CleanupProcess first = apps.start(quits);
    const CleanupProcess stays = apps.start(stubborn);
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(stays.pid, 0);

    CleanupAppLifecycle lifecycle(std::make_shared<WorkspaceCleanupRuntime>(), false, 8.0);
    const auto preparation = QCoro::waitFor(lifecycle.prepare({quits, stubborn}));

    EXPECT_EQ(preparation.skipped,
              (std::map<std::string, std::string>{
                  {stubborn.string(), "App wurde nicht vollständig beendet, eventuell wartet sie auf das Speichern "
                                      "von Dokumenten. Keine Bereinigung ausgeführt."}}));
    EXPECT_FALSE(lifecycle.isRunning(quits));
    EXPECT_TRUE(lifecycle.isRunning(stubborn));
    EXPECT_EQ(apps.termsReceived(stays, stubborn), 1);

    const auto results = QCoro::waitFor(lifecycle.reopen({quits.string(), stubborn.string()}));
    EXPECT_EQ(results, (std::map<std::string, CleanupReopenResult>{{quits.string(), {"Automatisch wieder geöffnet.", false}}}));

    std::optional<CleanupProcess> reopened;
    EXPECT_TRUE(eventually([&] { return (reopened = apps.mainInstance(quits)).has_value(); }));
    if (reopened) {
        EXPECT_NE(reopened->launched.value_or(CleanupProcess::TimePoint{}), first.launched.value_or(CleanupProcess::TimePoint{}));
    }
}

TEST(WorkspaceCleanupRuntime, ProcessWhoseExecutableWasReplacedStillBelongsToItsBundle)
{
    FixtureApps apps;
    const fs::path bundle = apps.make("Replaced", "stubborn");
    const CleanupProcess process = apps.start(bundle);
    ASSERT_GT(process.pid, 0);

    // What thinning does to a binary: a new file renamed over the old one while it runs.
    const fs::path executable = bundle / "Contents/MacOS/Replaced";
    writeFile(executable.string() + ".new", readFile(executable));
    fs::rename(executable.string() + ".new", executable);

    const auto current = WorkspaceCleanupRuntime::process(process.pid);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->executable, executable);
    EXPECT_TRUE(current->isMain(bundle));
    apps.runtime.requestQuit(process);
    EXPECT_EQ(apps.termsReceived(process, bundle), 1);
}

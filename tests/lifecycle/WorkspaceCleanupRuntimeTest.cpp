// The Linux runtime against real processes: the stand-in applications of tests/lifecycle-fixtures
// (one without windows, one desktop program with a document window) and shell scripts are placed as
// a bundle's executable, started, listed and asked to quit.
#include "platform/Errors.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/CleanupRun.h"
#include "lifecycle/DesktopWindows.h"
#include "lifecycle/VirtualDesktop.h"
#include "lifecycle/WorkspaceCleanupRuntime.h"
#include "scan/BundleScanner.h"
#include "scan/PathPolicy.h"
#include "support/BundleBuilder.h"
#include "support/EventLoopWait.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const auto patience = 60s;

// The message a failed task ends with, or absent when it succeeds. QCoro::waitFor cannot be used on
// a task that fails: the failure never reaches it and its event loop would run forever.
QCoro::Task<std::optional<std::string>> failureOf(QCoro::Task<> task)
{
    // Turns the failure into an ordinary result, so the outer task completes normally and waitFor
    // can return. The description is asked for in English, so the expected texts do not depend on
    // a language setting.
    try {
        co_await task;
    } catch (...) {
        co_return localizedDescription(std::current_exception(), true);
    }
    co_return std::nullopt;
}

// Polls every 20 ms and returns false once the time is up. The condition is tried before the clock
// is checked, so it runs at least once. No Qt event loop turns in between, so this suits
// conditions met by other processes; work that needs the loop is waited for with waitUntil.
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
    // A link that cannot be read gives an empty string, so the comparison fails with a message
    // instead of an exception.
    return fs::read_symlink(link, error).string();
}

// Bundles holding the stand-in application. Removing a bundle's Info.plist makes its instances end
// by themselves, which is how every test leaves nothing running behind.
class FixtureApps {
public:
    // The Info.plist files are removed first and the waiting starts after that, so the
    // applications end side by side. This body runs before the members are destroyed, so the
    // bundles are still on disk while their processes finish.
    ~FixtureApps()
    {
        std::error_code error;
        for (const auto& bundle : bundles_)
            fs::remove(bundle / "Contents/Info.plist", error);
        for (const auto& bundle : bundles_)
            EXPECT_TRUE(eventually([&] { return !anyProcessOf(bundle); })) << "left running: " << bundle;
    }

    // `program`: the bundle's executable; the windowless stand-in unless another is given.
    fs::path make(const std::string& name, const std::string& mode, const std::string& program = readFile(LIFECYCLE_FIXTURE))
    {
        const fs::path bundle = root_ / (name + ".app");
        // The mode is written into the bundle as a file, because open() takes no arguments to pass
        // on to the program.
        BundleBuilder::app(bundle, name, program).file("Contents/Resources/fixture-mode", mode);
        bundles_.push_back(bundle);
        return bundle;
    }

    const fs::path& root() const { return root_; }

    // Finds the process that runs the bundle's main executable, as isMain decides, or nothing.
    // anyProcessOf below is wider: it accepts every process that belongs to the bundle, which is
    // what a check for leftovers needs.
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

    // Opens the bundle, waits until its process is listed and then until its ready marker exists.
    // Without the second wait a signal could arrive before the program has set up its handlers. If
    // no process shows up, the returned record is empty, so callers check for a pid above 0 before
    // using it.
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
        // The program numbers its reports, so the expected number tells a fresh report from the
        // one left by an earlier call. After two calls the text must start with "reports=2 "; the
        // space at the end keeps 2 from matching 20.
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
        // Reads the digits after the six characters of "terms=": "reports=2 terms=1" gives 1. A
        // report without that field gives -1, which no test expects.
        const auto at = report.find("terms=");
        return at == std::string::npos ? -1 : std::stoi(report.substr(at + 6));
    }

    WorkspaceCleanupRuntime runtime;

private:
    TempDir dir_;
    // Resolved, so that bundle paths built from it equal the ones the runtime reads back from the
    // system. dir_ has to be declared first.
    fs::path root_ = PathPolicy::canonical(dir_.path());
    std::vector<fs::path> bundles_;
    // Counted per pid, since a newly started instance begins numbering its reports from the start.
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
    // A minute of room on both sides allows for a launch time that is computed from coarser clocks
    // than the one read here.
    EXPECT_GT(*process.launched, before - 1min);
    EXPECT_LT(*process.launched, std::chrono::system_clock::now() + 1min);
    // A quit request compares the launch time to recognise the process, so two readings of the
    // same process must give equal records.
    EXPECT_EQ(WorkspaceCleanupRuntime::process(process.pid), process) << "the launch time is stable between readings";

    const std::string proc = "/proc/" + std::to_string(process.pid);
    // A session leader has its own pid as session id. The opened app is thus cut loose from the
    // session of the program that started it, and the next checks show the same for its streams
    // and working directory.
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
    // Copies the true record and lets the caller spoil one part of it, so a refusal can be put
    // down to that part.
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
        // The count runs on over the whole life of the process, so 0 here also says that none of
        // the earlier records got through.
        EXPECT_EQ(apps.termsReceived(process, bundle), 0) << record.what;
    }

    // The same record written through a link still names the same bundle.
    fs::create_symlink(bundle, apps.root() / "Link.app");
    apps.runtime.requestQuit(changed([&](CleanupProcess& r) { r.bundle = apps.root() / "Link.app"; }));
    EXPECT_EQ(apps.termsReceived(process, bundle), 1);

    // The count goes from 1 to 2: the request through the link and this one both arrived.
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

    // SIGTERM is blocked around the request, so if one were sent to this process it would stay
    // pending and could be seen, instead of ending the test program.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &term, &previous);
    runtime.requestQuit(*own);
    sigset_t pending;
    ::sigpending(&pending);
    const bool signalled = sigismember(&pending, SIGTERM) == 1;
    // A pending signal has to be taken away before the old mask returns, or it would end the
    // process at that moment. The zero timeout keeps this from waiting.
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
    // The first bundle names no executable. The second names one whose four steps up from
    // Contents/MacOS lead out of the bundle and beyond the folder that holds it. The third names a
    // file that does not exist.
    BundleBuilder(root / "NoKey.app").info({{"CFBundleIdentifier", std::string("com.example.nokey")}});
    BundleBuilder(root / "Escape.app").info({{"CFBundleExecutable", std::string("../../../../bin/true")}});
    BundleBuilder(root / "Missing.app").info({{"CFBundleExecutable", std::string("Missing")}});
    BundleBuilder::app(root / "Plain.app", "Plain", "#!/bin/sh\nexit 0\n");
    // Leaves the file readable and writable but not executable, so starting it fails with a
    // permission error although it is there.
    fs::permissions(root / "Plain.app/Contents/MacOS/Plain", fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        fs::path bundle;
        std::string message;
    };
    // The path in the message tells how far the open got: the bundle's own path when no usable
    // executable could be determined, the executable's path when starting it failed. Gone.app was
    // never created and belongs to the first kind.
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

// Runs the coordinator against two live programs, one that quits and one that ignores the request.
// The first must be closed and opened again; the second must be reported as skipped, left running
// and not be listed as reopened.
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
    // However long prepare waited, it sent the stubborn program a single request.
    EXPECT_EQ(apps.termsReceived(stays, stubborn), 1);

    // Both paths are passed in, but only the app that really quit comes back with a result; the
    // stubborn one was still running and needed no launch.
    const auto results = QCoro::waitFor(lifecycle.reopen({quits.string(), stubborn.string()}));
    EXPECT_EQ(results, (std::map<std::string, CleanupReopenResult>{{quits.string(), {"Automatisch wieder geöffnet.", false}}}));

    std::optional<CleanupProcess> reopened;
    EXPECT_TRUE(eventually([&] { return (reopened = apps.mainInstance(quits)).has_value(); }));
    if (reopened) {
        // Launch times are compared instead of pids, as a pid can be used again. If both times
        // were missing, the two defaults would be equal and the check would fail.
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
    // The rename puts a new file under the old name while the process goes on running the old, now
    // unlinked one. Linux then shows the process's exe link with " (deleted)" after the path, and
    // the runtime must still report the plain path.
    writeFile(executable.string() + ".new", readFile(executable));
    fs::rename(executable.string() + ".new", executable);

    const auto current = WorkspaceCleanupRuntime::process(process.pid);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->executable, executable);
    EXPECT_TRUE(current->isMain(bundle));
    // The record was taken before the exchange and must still match the process afterwards, or an
    // app whose binary was replaced could no longer be asked to quit.
    apps.runtime.requestQuit(process);
    EXPECT_EQ(apps.termsReceived(process, bundle), 1);
}

// An application whose executable is a script: the process that runs is the interpreter, with the
// script's path among its arguments. It ends on SIGTERM, and by itself once its bundle is gone.
TEST(WorkspaceCleanupRuntime, ScriptApplicationIsFoundAsRunningAndQuits)
{
    const std::string body = "trap 'exit 0' TERM\n"
                             "folder=$(dirname \"$0\")\n"
                             ": > \"$folder/../Resources/ready-$$\"\n"
                             "while [ -e \"$folder/../Info.plist\" ]; do sleep 0.1; done\n";
    struct Case {
        const char* name;
        std::string firstLine;
    };
    // With an option on the first line the kernel starts "/bin/sh -e script", so the script is the
    // third argument and not the second. Both positions have to be recognised.
    const Case cases[] = {
        {"Plain", "#!/bin/sh\n"},
        {"WithOption", "#!/bin/sh -e\n"},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so its destructor has ended the script before the next one
        // starts.
        FixtureApps apps;
        const fs::path bundle = apps.make(c.name, "script", c.firstLine + body);
        const CleanupProcess process = apps.start(bundle);
        ASSERT_GT(process.pid, 0) << c.name;
        EXPECT_EQ(process.bundle, bundle) << c.name;
        EXPECT_EQ(process.executable, bundle / "Contents/MacOS" / c.name) << c.name;
        // The exe link names the shell, so the executable checked above cannot have come from
        // there; it has to be derived from the arguments.
        EXPECT_NE(linkTarget("/proc/" + std::to_string(process.pid) + "/exe"), process.executable->string())
            << "the interpreter is what runs";

        CleanupAppLifecycle lifecycle(std::make_shared<WorkspaceCleanupRuntime>(), false, 20.0);
        EXPECT_TRUE(lifecycle.isRunning(bundle)) << c.name;
        const auto preparation = QCoro::waitFor(lifecycle.prepare({bundle}));
        EXPECT_TRUE(preparation.skipped.empty()) << c.name;
        EXPECT_FALSE(apps.anyProcessOf(bundle)) << c.name;
    }
}

TEST(WorkspaceCleanupRuntime, ScriptOutsideContentsMacOSDoesNotMakeItsInterpreterAnApplication)
{
    FixtureApps apps;
    const fs::path bundle = apps.make("Tools", "quits");
    const fs::path helper = bundle / "Contents/Resources/helper.sh";
    // Runs until the file given as its first argument is gone. That file is the bundle's
    // Info.plist, so the script also ends through the usual cleanup if the test stops early.
    writeFile(helper, "while [ -e \"$1\" ]; do sleep 0.1; done\n");
    const std::string info = (bundle / "Contents/Info.plist").string();
    // posix_spawn takes pointers to writable characters, so the arguments are held in strings of
    // their own that outlive the call.
    std::string shell = "/bin/sh", script = helper.string(), watched = info;
    char* argv[] = {shell.data(), script.data(), watched.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ), 0);

    std::optional<CleanupProcess> listed;
    // Asked for by pid and not searched in a bundle, since the point is that this process has
    // none.
    EXPECT_TRUE(eventually([&] { return (listed = WorkspaceCleanupRuntime::process(pid)).has_value(); }));
    if (listed) {
        EXPECT_EQ(listed->bundle, std::nullopt);
        EXPECT_FALSE(listed->belongs(bundle)) << "only a script directly in Contents/MacOS is an application";
    }
    // Removing the file ends the loop in the script. It is a direct child of the test, so it must
    // be collected with waitpid.
    fs::remove(info);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// ---- Quitting through windows, on a virtual display with a real window manager ----

namespace {

// The size of a report file of the document stand-in: each request it noticed adds one byte.
std::size_t reportSize(const fs::path& bundle, const std::string& name, std::int32_t pid)
{
    std::error_code error;
    const auto size = fs::file_size(bundle / ("Contents/Resources/" + name + "-" + std::to_string(pid)), error);
    // A missing file means that no such request was noticed, so an error counts as 0.
    return error ? 0 : static_cast<std::size_t>(size);
}

} // namespace

// Gives each test its own X server and window manager. The display is set up before an app is
// started, so that the document program finds it in its environment.
class DesktopQuit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.ready()) << "Xvfb with openbox did not come up"; }

    // Declared first, so the applications end before their display does.
    VirtualDesktop desktop;
    FixtureApps apps;
    const std::string document = readFile(DOCUMENT_FIXTURE);
};

// The document program answers a close request with a question about its unsaved changes. That
// must end in a skipped app, not in a fallback to SIGTERM, which could lose the changes.
TEST_F(DesktopQuit, WindowWithUnsavedChangesIsAskedAndTheProgramIsNotEnded)
{
    const fs::path bundle = apps.make("Editor", "changed", document);
    const CleanupProcess process = apps.start(bundle);
    ASSERT_GT(process.pid, 0);

    apps.runtime.requestQuit(process);
    // Counted before prepare runs, as prepare sends a quit request of its own to the same window.
    EXPECT_TRUE(eventually([&] { return reportSize(bundle, "asked", process.pid) == 1; }))
        << "its window was asked to close";

    CleanupAppLifecycle lifecycle(std::make_shared<WorkspaceCleanupRuntime>(), true, 2.0);
    const auto preparation = QCoro::waitFor(lifecycle.prepare({bundle}));
    EXPECT_EQ(preparation.skipped,
              (std::map<std::string, std::string>{
                  {bundle.string(), "The app did not fully quit, possibly because it is waiting to save documents. "
                                    "No cleanup was performed."}}));
    // The whole record is compared, launch time included, so a program that had quit and been
    // started again would not pass.
    EXPECT_EQ(apps.mainInstance(bundle), process) << "still running, with its question open";
    EXPECT_EQ(reportSize(bundle, "terms", process.pid), 0u) << "no termination signal reached it";
}

TEST_F(DesktopQuit, WindowWithoutChangesClosesAndTheProgramEnds)
{
    const fs::path bundle = apps.make("Viewer", "saved", document);
    const CleanupProcess process = apps.start(bundle);
    ASSERT_GT(process.pid, 0);

    CleanupAppLifecycle lifecycle(std::make_shared<WorkspaceCleanupRuntime>(), false, 20.0);
    const auto preparation = QCoro::waitFor(lifecycle.prepare({bundle}));
    EXPECT_TRUE(preparation.skipped.empty());
    EXPECT_FALSE(apps.anyProcessOf(bundle));
    // The report files lie in the bundle and carry the pid in their names, so they can still be
    // read after the program has ended.
    EXPECT_EQ(reportSize(bundle, "asked", process.pid), 1u) << "its window was asked to close";
    EXPECT_EQ(reportSize(bundle, "terms", process.pid), 0u) << "and no termination signal was needed";
}

TEST_F(DesktopQuit, ProcessWithoutWindowsGetsATerminationRequest)
{
    const fs::path bundle = apps.make("Daemon", "stubborn");
    const CleanupProcess process = apps.start(bundle);
    ASSERT_GT(process.pid, 0);

    // Looking for windows is a step of its own: it finds none and, as the next line shows, sends
    // no signal either. Only requestQuit goes on to SIGTERM when there is no window to ask.
    EXPECT_EQ(DesktopWindows::requestClose(process.pid).windows, 0u);
    EXPECT_EQ(apps.termsReceived(process, bundle), 0);
    apps.runtime.requestQuit(process);
    EXPECT_EQ(apps.termsReceived(process, bundle), 1);
}

// Windows may be used only if an X display answers and nothing points to a Wayland session. The
// last case shows that WAYLAND_DISPLAY alone is enough for a no, even with a working X display and
// no session type.
TEST_F(DesktopQuit, WindowsAreUsedOnlyOnAnX11Desktop)
{
    struct Case {
        const char* what;
        const char* display;
        const char* waylandDisplay;
        const char* sessionType;
        bool closesWindows;
    };
    // A copy that lives through the whole test, because the cases keep pointers into it and
    // DISPLAY is set from it again at the end.
    const std::string own = desktop.display();
    const Case cases[] = {
        {"X11 session", own.c_str(), nullptr, "x11", true},
        {"display without session type", own.c_str(), nullptr, nullptr, true},
        {"no display", nullptr, nullptr, nullptr, false},
        {"display that does not answer", ":9999", nullptr, nullptr, false},
        {"Wayland session with X11 compatibility", own.c_str(), "wayland-0", "wayland", false},
        {"Wayland display only", own.c_str(), "wayland-0", nullptr, false},
    };
    // A null value removes the variable, which is not the same as setting it to an empty text.
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // Each case sets or removes all three variables, so nothing carries over from the case before
    // or from the machine that runs the test.
    for (const auto& c : cases) {
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.waylandDisplay);
        set("XDG_SESSION_TYPE", c.sessionType);
        EXPECT_EQ(DesktopWindows::closesWindows(), c.closesWindows) << c.what;
    }
    set("DISPLAY", own.c_str());
    set("WAYLAND_DISPLAY", nullptr);
    set("XDG_SESSION_TYPE", nullptr);
}

// The user presses Cancel while the first app asks "Save changes?". The editor selected after it,
// with unsaved changes of its own, is never asked to quit; the first one, asked before, is waited for
// at the end of the run and reopened once the user has answered its question.
TEST_F(DesktopQuit, CancelLeavesTheAppsAfterItAloneAndReopensTheOneThatWasClosing)
{
    const fs::path viewer = apps.make("Viewer", "changed", document);
    const fs::path editor = apps.make("Editor", "changed", document);
    const CleanupProcess asked = apps.start(viewer);
    const CleanupProcess untouched = apps.start(editor);
    ASSERT_GT(asked.pid, 0);
    ASSERT_GT(untouched.pid, 0);

    TempDir journals;
    CleanupRun::Options options;
    options.backup = false;
    options.journal = journals.path();
    options.makeCoordinator = [](bool english) {
        return std::make_unique<CleanupAppLifecycle>(std::make_shared<WorkspaceCleanupRuntime>(), english, 60.0);
    };
    std::vector<std::string> statuses;
    std::optional<CleanupRun::Outcome> outcome;
    // The viewer is listed first and is therefore the one asked first. The returned control is
    // kept, because the cancel goes through it.
    const auto control = CleanupRun::start(
        {{BundleScanner::scanWithPool(viewer), true, false}, {BundleScanner::scanWithPool(editor), true, false}}, options,
        {[&](const std::string& status) { statuses.push_back(status); },
         [&](CleanupRun::Outcome finished) { outcome = std::move(finished); }});

    // waitUntil is used here and not eventually, because the run itself advances in this process's
    // event loop. Cancelling before the question is open would test a run in which no app is
    // closing yet.
    ASSERT_TRUE(waitUntil([&] { return reportSize(viewer, "asked", asked.pid) >= 1; }, patience))
        << "the first app was asked and shows its question";
    control->cancel();
    // The run has come to its end and waits there for the app that is still closing.
    const std::string reopening = "Zuvor geöffnete Apps werden wieder gestartet…";
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty() && statuses.back() == reopening; }, patience));
    // Keeps the event loop turning a little longer, so a run that gave up on the closing app would
    // have the chance to report and be caught by the next check.
    spin(500);
    EXPECT_FALSE(outcome.has_value()) << "it does not give up on the app that is closing";
    // Sent by the test straight to the program in place of a click. It makes the program end
    // itself, which is what the run is waiting for.
    ASSERT_EQ(::kill(asked.pid, SIGUSR1), 0) << "the user answers: Don't Save";
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, patience));

    ASSERT_EQ(outcome->results.size(), 2u);
    EXPECT_EQ(outcome->results[0].outcome, TrimResult::Outcome::skipped);
    // The note joins two facts with a dot: why nothing was cleaned, and that the app was opened
    // again. The second app was not closed, so its note has the first part only.
    EXPECT_EQ(outcome->results[0].note, "Abgebrochen. · Automatisch wieder geöffnet.");
    EXPECT_EQ(outcome->results[1].outcome, TrimResult::Outcome::skipped);
    EXPECT_EQ(outcome->results[1].note, "Abgebrochen.");

    EXPECT_EQ(reportSize(editor, "asked", untouched.pid), 0u) << "the editor after the cancel was never asked";
    EXPECT_EQ(apps.mainInstance(editor), untouched) << "and runs on, its changes unsaved";
    // The path is the same as before, so a different pid is what shows a new launch.
    EXPECT_TRUE(eventually([&] {
        const auto now = apps.mainInstance(viewer);
        return now && now->pid != asked.pid;
    })) << "the first app was opened again once it had quit";
    // Looked up under the old pid, since the question is how the first instance came to its end.
    EXPECT_EQ(reportSize(viewer, "terms", asked.pid), 0u) << "never forced";
}

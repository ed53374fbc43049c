/*
 * Tests how CleanupAppLifecycle quits the processes of app bundles before a cleanup and reopens
 * the apps afterwards, without starting real ones. FakeCleanupRuntime supplies the process list
 * and records quit requests and openings; the tests script it through its fields and its
 * `onListing` hook. In the fixture the clock moves only inside the pause callback, so waits cost
 * no real time and the number of pauses can be calculated. prepare() has to run before reopen() on
 * the same coordinator, since reopen() works on what prepare() remembered. The final test leaves
 * clock and pause at their defaults and relies on a running event loop.
 */
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/FakeCleanupRuntime.h"
#include "scan/PathPolicy.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"

#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The tests compare these texts in full, so a change of wording in the coordinator has to be
// repeated here.
const std::string notFullyQuitDe = "App wurde nicht vollständig beendet, eventuell wartet sie auf das Speichern von "
                                   "Dokumenten. Keine Bereinigung ausgeführt.";
const std::string notFullyQuitEn = "The app did not fully quit, possibly because it is waiting to save documents. "
                                   "No cleanup was performed.";
const std::string reopenedDe = "Automatisch wieder geöffnet.";

// Finishes without waiting for anything, so the coordinator goes straight on to its next look at
// the process list.
QCoro::Task<> noWait()
{
    co_return;
}

// Derives the start time from the pid, so equal pids give equal times and different pids different
// ones. A test can therefore pose a reused pid by giving process 12 the time launchedAt(99).
CleanupProcess::TimePoint launchedAt(std::int32_t pid)
{
    return CleanupProcess::TimePoint(std::chrono::seconds(1'700'000'000 + pid));
}

// A coordinator on a scripted runtime, a clock that only moves when the coordinator pauses
// (0.25 s per pause) and a deadline of 2 s per bundle.
class CoordinatorTest : public ::testing::Test {
protected:
    // 2.0 / 0.25 gives 8 pauses up to the deadline. Both values and their sums are exact in
    // binary, so rounding cannot add or drop a pause.
    static constexpr double timeout = 2.0;
    static constexpr double step = 0.25;

    // Creates the bundle on disk, because prepare() refuses paths that do not exist.
    fs::path app(const std::string& name)
    {
        const fs::path bundle = root_ / "Apps" / (name + ".app");
        BundleBuilder::app(bundle, name, "binary");
        return bundle;
    }

    // The executable is named App whatever the bundle is called; `bundle` being set is what
    // distinguishes this entry from helperOf().
    static CleanupProcess mainOf(std::int32_t pid, const fs::path& bundle, bool hidden = false)
    {
        return {pid, launchedAt(pid), bundle, bundle / "Contents/MacOS/App", hidden};
    }

    // Carries no bundle, so only the location of its executable ties the process to the app.
    static CleanupProcess helperOf(std::int32_t pid, const fs::path& bundle)
    {
        return {pid, launchedAt(pid), std::nullopt, bundle / "Contents/Helpers/helper", false};
    }

    // Replaces the previous coordinator together with all it remembered, and makes references
    // returned earlier invalid. The runtime is handed over here, so a test that exchanges
    // `runtime` must do so before this call.
    CleanupAppLifecycle& coordinator(bool english = false)
    {
        coordinator_ = std::make_unique<CleanupAppLifecycle>(
            runtime, english, timeout, [this] { return clock; },
            [this] {
                // Count and clock move before the hook runs, so during the first pause the hook
                // sees `pauses == 1` and a clock of 100.25.
                ++pauses;
                clock += step;
                if (onPause)
                    onPause();
                return noWait();
            });
        return *coordinator_;
    }

    CleanupPreparation prepare(std::vector<fs::path> apps)
    {
        // A test that needs English or a reference to the coordinator creates it beforehand;
        // otherwise a German one is made here.
        if (!coordinator_)
            coordinator();
        return QCoro::waitFor(
            coordinator_->prepare(std::move(apps), [this](const fs::path& app) { progress.push_back(app); }));
    }

    // Needs a coordinator to exist, so prepare() or coordinator() has to come first. `safePaths`
    // uses the same spelling of the paths as was given to prepare().
    std::map<std::string, CleanupReopenResult> reopen(std::set<std::string> safePaths)
    {
        return QCoro::waitFor(coordinator_->reopen(std::move(safePaths)));
    }

    TempDir dir_;
    // Initialised from dir_ and so must stay declared after it. The canonical form lets expected
    // paths equal resolved ones even where the temporary folder is reached through a link.
    fs::path root_ = PathPolicy::canonical(dir_.path());
    std::unique_ptr<CleanupAppLifecycle> coordinator_;

    std::shared_ptr<FakeCleanupRuntime> runtime = std::make_shared<FakeCleanupRuntime>();
    double clock = 100.0;
    int pauses = 0;
    std::function<void()> onPause;
    std::vector<fs::path> progress;
};

} // namespace

TEST_F(CoordinatorTest, EmptyListDoesNothing)
{
    EXPECT_THAT(prepare({}).skipped, IsEmpty());
    // With no apps given, the process list is not even fetched.
    EXPECT_EQ(runtime->listings, 0);
    EXPECT_THAT(reopen({"/Applications/A.app"}), IsEmpty());
    EXPECT_THAT(runtime->opened, IsEmpty());
}

TEST_F(CoordinatorTest, RejectedBundleIsSkippedWithTheValidationMessageAndLeftAlone)
{
    const fs::path missing = root_ / "Apps/Missing.app";
    const fs::path folder = root_ / "Apps/Folder";
    fs::create_directories(folder);
    // A process is listed for the missing bundle on purpose: that no quit request follows shows
    // that the refusal comes before any dealing with processes.
    runtime->running = {mainOf(10, missing)};

    const auto preparation = prepare({missing, folder});

    EXPECT_EQ(preparation.skipped,
              (std::map<std::string, std::string>{
                  {missing.string(), "App nicht vorhanden: " + missing.string()},
                  {folder.string(), "Kein direktes App-Paket oder symbolischer Link: " + folder.string()}}));
    EXPECT_THAT(progress, IsEmpty());
    EXPECT_THAT(runtime->quitRequests, IsEmpty());
    EXPECT_THAT(reopen({missing.string()}), IsEmpty());

    // A run in English hears the refusal in English.
    coordinator(true);
    // The new coordinator validates the same two paths afresh; only the language of the messages
    // differs.
    EXPECT_EQ(prepare({missing, folder}).skipped,
              (std::map<std::string, std::string>{
                  {missing.string(), "App not found: " + missing.string()},
                  {folder.string(), "Not an app bundle itself, or a symbolic link: " + folder.string()}}));
    EXPECT_THAT(runtime->quitRequests, IsEmpty());
}

TEST_F(CoordinatorTest, BundleWithoutProcessesIsNotWaitedForNorReopened)
{
    const fs::path a = app("A");
    // The list is not empty, so the absence of pauses and requests comes from matching by bundle.
    runtime->running = {mainOf(10, app("Other"))};

    EXPECT_THAT(prepare({a}).skipped, IsEmpty());
    EXPECT_EQ(pauses, 0);
    EXPECT_THAT(runtime->quitRequests, IsEmpty());
    EXPECT_THAT(reopen({a.string()}), IsEmpty());
    EXPECT_THAT(runtime->opened, IsEmpty());
}

TEST_F(CoordinatorTest, MainInstanceThatQuitsInTimeIsNotSkippedAndKeysAreThePathsAsGiven)
{
    app("A");
    // The `/./` makes the given path differ as text from the one in the process list. Matching has
    // to see through this, while progress and the result keys must keep the caller's spelling.
    const fs::path given = root_ / "Apps/./A.app";
    runtime->running = {mainOf(10, root_ / "Apps/A.app"), mainOf(20, app("Other"))};
    // Keeps the process listed for a while after the quit request, so that at least one pause is
    // needed, yet well under the 8 that reach the deadline.
    runtime->listingsUntilGone[10] = 2;

    EXPECT_THAT(prepare({given}).skipped, IsEmpty());
    EXPECT_THAT(progress, ElementsAre(given));
    EXPECT_THAT(runtime->quitPids(), ElementsAre(10));
    EXPECT_GT(pauses, 0);
    EXPECT_LT(clock, 100.0 + timeout);

    const auto results = reopen({given.string()});
    EXPECT_EQ(results, (std::map<std::string, CleanupReopenResult>{{given.string(), {reopenedDe, false}}}));
}

TEST_F(CoordinatorTest, OtherProcessesAreAskedOnlyAfterTheMainInstancesWent)
{
    const fs::path a = app("A");
    // A helper stands first in the list, so merely following the list's order would ask 11 before
    // 10 and fail.
    runtime->running = {helperOf(11, a), mainOf(10, a), helperOf(12, a)};
    runtime->listingsUntilGone = {{10, 3}, {11, 0}, {12, 0}};

    EXPECT_THAT(prepare({a}).skipped, IsEmpty());
    ASSERT_THAT(runtime->quitPids(), ElementsAre(10, 11, 12));
    // Each request records which processes were running at that moment; pid 10 must be gone from
    // every record after the first.
    for (std::size_t i = 1; i < runtime->quitRequests.size(); ++i)
        EXPECT_THAT(runtime->quitRequests[i].runningThen, ::testing::Not(::testing::Contains(10)));
}

TEST_F(CoordinatorTest, MainInstanceStillRunningAtTheDeadline)
{
    const fs::path a = app("A");
    // Neither process has an entry in `listingsUntilGone`, so both stay and the wait runs its full
    // length.
    runtime->running = {mainOf(10, a), helperOf(11, a)};

    const auto preparation = prepare({a});

    EXPECT_EQ(preparation.skipped, (std::map<std::string, std::string>{{a.string(), notFullyQuitDe}}));
    EXPECT_THAT(runtime->quitPids(), ElementsAre(10)) << "helpers stay untouched while the main instance runs";
    // 2.0 / 0.25 = 8 pauses, which take the clock from 100.0 to exactly 102.0.
    EXPECT_EQ(pauses, static_cast<int>(timeout / step));
    EXPECT_DOUBLE_EQ(clock, 100.0 + timeout);
}

TEST_F(CoordinatorTest, OneDeadlineCoversBothWaits)
{
    const fs::path a = app("A");
    runtime->running = {mainOf(10, a), helperOf(11, a)};
    // The main instance uses up part of the 2 s before it goes, and the helper never goes.
    runtime->listingsUntilGone[10] = 3;

    EXPECT_EQ(prepare({a}).skipped, (std::map<std::string, std::string>{{a.string(), notFullyQuitDe}}));
    EXPECT_THAT(runtime->quitPids(), ElementsAre(10, 11));
    // Still 8 pauses in total: the wait for the helper gets only what the first wait left over. A
    // fresh deadline for it would push the clock beyond 102.0.
    EXPECT_EQ(pauses, static_cast<int>(timeout / step));
    EXPECT_DOUBLE_EQ(clock, 100.0 + timeout);
}

TEST_F(CoordinatorTest, EachBundleGetsItsOwnDeadline)
{
    const fs::path a = app("A");
    const fs::path b = app("B");
    runtime->running = {mainOf(10, a), mainOf(20, b)};

    EXPECT_EQ(prepare({a, b}).skipped.size(), 2u);
    // Two bundles that never quit take 8 pauses each, 16 together; a shared deadline would have
    // stopped at 8.
    EXPECT_EQ(pauses, 2 * static_cast<int>(timeout / step));
}

TEST_F(CoordinatorTest, RelaunchDuringTheWaitEndsInSkipped)
{
    const fs::path a = app("A");
    runtime->running = {mainOf(10, a)};
    runtime->listingsUntilGone[10] = 0;
    bool relaunched = false;
    // Puts in a new instance at the first listing that finds the list empty, just when the wait
    // would otherwise succeed. The flag keeps this to a single time.
    runtime->onListing = [&](FakeCleanupRuntime& fake) {
        if (!relaunched && fake.running.empty()) {
            fake.running.push_back(mainOf(30, a));
            relaunched = true;
        }
    };

    EXPECT_EQ(prepare({a}).skipped, (std::map<std::string, std::string>{{a.string(), notFullyQuitDe}}));
    EXPECT_TRUE(relaunched);
    // Pid 30 has not been asked, so its user keeps it; the bundle is skipped because it is in use
    // again.
    EXPECT_THAT(runtime->quitPids(), ElementsAre(10)) << "the new instance is never asked to quit";
    // The relaunched instance is neither remembered for reopening nor started a second time.
    EXPECT_THAT(reopen({a.string()}), IsEmpty());
    EXPECT_THAT(runtime->opened, IsEmpty());
}

TEST_F(CoordinatorTest, HelpersOfABundleWithoutMainInstanceAreAskedWhenStillTheSameProcess)
{
    const fs::path a = app("A");
    const CleanupProcess kept = helperOf(11, a);
    const CleanupProcess replaced = helperOf(12, a);
    // Both are listed as helpers of A at first, and there is no main instance to wait for.
    runtime->running = {kept, replaced};
    runtime->listingsUntilGone[11] = 0;
    runtime->onListing = [&](FakeCleanupRuntime& fake) {
        // After the first listing, identifier 12 belongs to a later launch.
        if (fake.listings == 2)
            for (auto& process : fake.running)
                if (process.pid == 12)
                    process.launched = launchedAt(99);
    };

    const auto preparation = prepare({a});

    EXPECT_THAT(runtime->quitPids(), ElementsAre(11));
    // Process 12 was not asked but still runs from the bundle until the deadline, so the app must
    // not be cleaned.
    EXPECT_EQ(preparation.skipped, (std::map<std::string, std::string>{{a.string(), notFullyQuitDe}}));
    EXPECT_THAT(reopen({a.string()}), IsEmpty()) << "no main instance was remembered";
}

// Cancel during the wait for A, whose document question is open: B, C and the missing bundle are
// left alone, and A, asked before, is waited for at the end for the rest of its time; it is reopened
// when the user has answered its question in that time, otherwise its result says it is still closing.
TEST_F(CoordinatorTest, CancellationAsksNoFurtherAppAndWaitsForTheOneStillClosing)
{
    struct Case {
        const char* what;
        int answeredAtPause; // 0: never
        // A plain function pointer, since the lambdas capture nothing; the path is passed in
        // because each round only creates its app inside the loop.
        std::map<std::string, CleanupReopenResult> (*expected)(const fs::path& a);
        // Pauses over prepare() and reopen() together, because the wait for A is continued in
        // reopen().
        int pauses;
    };
    const Case cases[] = {
        {"answered after the cancel", 5,
         [](const fs::path& a) { return std::map<std::string, CleanupReopenResult>{{a.string(), {reopenedDe, false}}}; },
         5},
        {"still asking at the deadline", 0,
         [](const fs::path& a) {
             return std::map<std::string, CleanupReopenResult>{
                 {a.string(),
                  {"Die App wird noch beendet, eventuell wartet sie auf das Speichern von Dokumenten; sie wird danach "
                   "nicht automatisch wieder geöffnet.",
                   false}}};
         },
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each round its own bundles, here A5 and A0, as both rounds share one temporary
        // folder.
        const std::string round = std::to_string(c.answeredAtPause);
        const fs::path a = app("A" + round);
        const fs::path b = app("B" + round);
        const fs::path cBundle = app("C" + round);
        const fs::path missing = root_ / "Apps/Missing.app";
        // Exchanged before coordinator() is called below, which passes on whichever runtime is set
        // at that time.
        runtime = std::make_shared<FakeCleanupRuntime>();
        runtime->running = {mainOf(10, a), mainOf(20, b)};
        clock = 100.0;
        pauses = 0;
        progress.clear();
        coordinator_.reset();
        auto& lifecycle = coordinator();
        // The cancel comes in pause 3, at clock 100.75, and ends prepare(). That leaves 1.25 s, or
        // 5 pauses, for reopen(): the unanswered case reaches 8 in all, the answered one stops at
        // 5. A value of 0 never matches, as the count is at least 1 when the hook runs.
        onPause = [&] {
            if (pauses == 3)
                lifecycle.cancel();
            if (pauses == c.answeredAtPause)
                std::erase_if(runtime->running, [](const CleanupProcess& p) { return p.pid == 10; });
        };

        const auto preparation = prepare({a, b, cBundle, missing});

        EXPECT_TRUE(lifecycle.isCancelled());
        EXPECT_THAT(runtime->quitPids(), ElementsAre(10)) << "no bundle after the cancel is asked to quit";
        EXPECT_THAT(progress, ElementsAre(a));
        // A had been asked, so it gets the message about not quitting. The missing bundle reads as
        // cancelled and not as missing, because validation is no longer reached after a cancel.
        EXPECT_EQ(preparation.skipped, (std::map<std::string, std::string>{{a.string(), notFullyQuitDe},
                                                                          {b.string(), "Abgebrochen."},
                                                                          {cBundle.string(), "Abgebrochen."},
                                                                          {missing.string(), "Abgebrochen."}}));
        EXPECT_EQ(lifecycle.quitApplications(), std::set<std::string>{a.string()});

        // B is passed as safe but has no entry in the result, since it was never asked to quit.
        EXPECT_EQ(reopen({a.string(), b.string()}), c.expected(a));
        EXPECT_EQ(pauses, c.pauses) << "waited until the question was answered, or for the rest of its 2 s";
        EXPECT_EQ(runtime->opened.size(), c.answeredAtPause ? 1u : 0u);
        EXPECT_EQ(std::count_if(runtime->running.begin(), runtime->running.end(),
                                [](const CleanupProcess& p) { return p.pid == 20; }),
                  1)
            << "B was never asked";
        // The hook refers to variables of this round and must not outlive them.
        onPause = nullptr;
    }
}

TEST_F(CoordinatorTest, IsRunningMatchesAnyProcessOfTheBundle)
{
    const fs::path a = app("A");
    fs::create_symlink(a, root_ / "Link.app");
    auto& lifecycle = coordinator();

    EXPECT_FALSE(lifecycle.isRunning(a)) << "empty list";
    runtime->running = {mainOf(20, app("Other"))};
    EXPECT_FALSE(lifecycle.isRunning(a));
    // A helper without a bundle of its own is enough to count the app as running.
    runtime->running.push_back(helperOf(11, a));
    EXPECT_TRUE(lifecycle.isRunning(a));
    // The list names only the real path, so the link has to be resolved before the comparison.
    EXPECT_TRUE(lifecycle.isRunning(root_ / "Link.app"));
}

TEST_F(CoordinatorTest, ReopensInAscendingPathOrderHiddenOnlyWhenAllInstancesWereHidden)
{
    const fs::path a = app("A");
    const fs::path b = app("B");
    const fs::path c = app("C");
    // Both instances of A were hidden, while B had one hidden and one visible. C comes first in
    // the list, so that the order of opening cannot simply follow it.
    runtime->running = {mainOf(30, c), mainOf(10, a, true), mainOf(11, a, true), mainOf(20, b, true),
                        mainOf(21, b, false)};
    for (std::int32_t pid : {10, 11, 20, 21, 30})
        runtime->listingsUntilGone[pid] = 0;

    // The order given here, C, A, B, differs from the expected opening order as well.
    ASSERT_THAT(prepare({c, a, b}).skipped, IsEmpty());
    const auto results = reopen({a.string(), b.string(), c.string()});

    using Opened = std::pair<fs::path, bool>;
    // A and B had two instances each but are opened once each; one visible instance is enough for
    // B to come back visible.
    EXPECT_THAT(runtime->opened, ElementsAre(Opened{a, true}, Opened{b, false}, Opened{c, false}));
    EXPECT_EQ(results, (std::map<std::string, CleanupReopenResult>{{a.string(), {reopenedDe, false}},
                                                                     {b.string(), {reopenedDe, false}},
                                                                     {c.string(), {reopenedDe, false}}}));
    EXPECT_THAT(reopen({a.string(), b.string(), c.string()}), IsEmpty()) << "a second reopen has nothing left";
    EXPECT_EQ(runtime->opened.size(), 3u);
}

TEST_F(CoordinatorTest, NothingIsReopenedThatRunsAgainOrNeverWent)
{
    const fs::path again = app("Again");
    const fs::path againBundleless = app("AgainBundleless");
    const fs::path stays = app("Stays");
    runtime->running = {mainOf(10, again), mainOf(20, againBundleless), mainOf(30, stays)};
    // Pid 30 has no entry and so stays to the deadline, which makes "Stays" the one that is
    // skipped.
    runtime->listingsUntilGone = {{10, 0}, {20, 0}};

    const auto preparation = prepare({again, againBundleless, stays});
    EXPECT_EQ(preparation.skipped, (std::map<std::string, std::string>{{stays.string(), notFullyQuitDe}}));

    // "Again" is started once more by the user; "AgainBundleless" too, listed without a bundle but
    // with its executable directly in Contents/MacOS. The remembered instance of "Stays" is still
    // the same process, though no longer listed as that bundle's main instance.
    runtime->running.push_back(mainOf(11, again));
    runtime->running.push_back({21, launchedAt(21), std::nullopt, againBundleless / "Contents/MacOS/App", false});
    // Pids 10 and 20 have left the list, so front() is pid 30. It keeps pid and start time while
    // bundle and executable change, so only a comparison of the process itself can tell that it
    // never went.
    runtime->running.front().bundle = root_ / "Elsewhere.app";
    runtime->running.front().executable = root_ / "Elsewhere.app/Contents/MacOS/App";
    ASSERT_EQ(runtime->running.front().pid, 30);

    // All three are passed as safe, so the empty result comes from their still running and not
    // from a doubtful signature.
    EXPECT_THAT(reopen({again.string(), againBundleless.string(), stays.string()}), IsEmpty());
    EXPECT_THAT(runtime->opened, IsEmpty());
}

TEST_F(CoordinatorTest, FailedOrUnsafeReopeningsAreReportedAndTheRestContinues)
{
    const fs::path a = app("A");
    const fs::path b = app("B");
    const fs::path c = app("C");
    runtime->running = {mainOf(10, a), mainOf(20, b), mainOf(30, c)};
    runtime->listingsUntilGone = {{10, 0}, {20, 0}, {30, 0}};
    // Only the opening of A fails; the entries after it must be dealt with all the same.
    runtime->failingOpens = {a.string()};

    ASSERT_THAT(prepare({a, b, c}).skipped, IsEmpty());
    // B is left out, which stands for an app whose signature was not confirmed after the cleanup.
    const auto results = reopen({a.string(), c.string()});

    EXPECT_EQ(results, (std::map<std::string, CleanupReopenResult>{
                           {a.string(), {"Automatisches Öffnen fehlgeschlagen: " + a.string()
                                             + "/Contents/MacOS/App: Permission denied",
                                         true}},
                           {b.string(), {"Nicht automatisch geöffnet: Signatur nicht als gültig bestätigt. Bitte die "
                                         "Sicherung prüfen.",
                                         true}},
                           {c.string(), {reopenedDe, false}}}));
    using Opened = std::pair<fs::path, bool>;
    // The attempt for A is recorded although it failed; for B no attempt may be made at all.
    EXPECT_THAT(runtime->opened, ElementsAre(Opened{a, false}, Opened{c, false}));
}

TEST_F(CoordinatorTest, MessagesInEnglish)
{
    const fs::path stays = app("Stays");
    const fs::path unsafe = app("Unsafe");
    const fs::path failing = app("Failing");
    const fs::path fine = app("Fine");
    runtime->running = {mainOf(10, stays), mainOf(20, unsafe), mainOf(30, failing), mainOf(40, fine)};
    runtime->listingsUntilGone = {{20, 0}, {30, 0}, {40, 0}};
    runtime->failingOpens = {failing.string()};
    // Has to be called before prepare(), which would otherwise create a German coordinator.
    coordinator(true);

    EXPECT_EQ(prepare({stays, unsafe, failing, fine}).skipped,
              (std::map<std::string, std::string>{{stays.string(), notFullyQuitEn}}));
    const auto results = reopen({failing.string(), fine.string()});
    // "Stays" has no entry: it never quit, so there is nothing to reopen or to report.
    EXPECT_EQ(results, (std::map<std::string, CleanupReopenResult>{
                           {unsafe.string(), {"Not reopened automatically: a valid signature was not confirmed. Please "
                                              "check the backup.",
                                              true}},
                           {failing.string(), {"Automatic reopening failed: " + failing.string()
                                                   + "/Contents/MacOS/App: Permission denied",
                                               true}},
                           {fine.string(), {"Reopened automatically.", false}}}));
}

TEST(CoordinatorDefaults, CancelEndsTheDefaultPauseAtOnceWhileTheEventLoopRuns)
{
    TempDir dir;
    const fs::path a = PathPolicy::canonical(dir.path()) / "A.app";
    BundleBuilder::app(a, "A", "binary");
    auto runtime = std::make_shared<FakeCleanupRuntime>();
    // Nothing takes this process off the list, so the wait can end only by the cancel or by the
    // deadline of 600 s.
    runtime->running = {{10, std::nullopt, a, a / "Contents/MacOS/A", false}};
    // With the last two arguments left out, the real clock and the default pause are in use.
    CleanupAppLifecycle lifecycle(runtime, false, 600.0);

    // The timer fires only if the event loop keeps running during the wait; a pause that blocked
    // the thread would hold the cancel back.
    QTimer::singleShot(300, &lifecycle, [&] { lifecycle.cancel(); });
    const auto started = std::chrono::steady_clock::now();
    const auto preparation = QCoro::waitFor(lifecycle.prepare({a}));
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(preparation.skipped, (std::map<std::string, std::string>{{a.string(), notFullyQuitDe}}));
    // Far above the 300 ms of the timer, so that a slow machine does not fail the test, and far
    // below the 600 s deadline.
    EXPECT_LT(elapsed, std::chrono::seconds(120)) << "the wait must end with the cancellation, not the deadline";
    EXPECT_GT(runtime->listings, 2) << "the default pause polls repeatedly until cancelled";
}

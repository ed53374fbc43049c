// A restore as the window and the command line run it: a real stand-in application is quit, its
// bundle exchanged with the backup, the signature checked, the app opened again; and a restore is
// refused, changing nothing, while another operation holds the flag or the folder is no backup.
#include "clean/BundleBackup.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/OperationFlag.h"
#include "lifecycle/RestoreRun.h"
#include "lifecycle/RunLock.h"
#include "lifecycle/WorkspaceCleanupRuntime.h"
#include "scan/PathPolicy.h"
#include "support/BuiltHelpers.h"
#include "support/EventLoopWait.h"
#include "support/HostileBundles.h"
#include "lifecycle/StandInApps.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using HostileBundles::differences;
using HostileBundles::snapshot;
using StandInApps::launch;
using StandInApps::runnableApp;
using StandInApps::runningInstances;

namespace {

class RestoreRunTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(applications); }
    void TearDown() override
    {
        // The stand-in ends by itself once its Info.plist is gone.
        std::error_code ignored;
        for (const auto& item : fs::directory_iterator(applications, ignored))
            fs::remove(item.path() / "Contents/Info.plist", ignored);
    }

    // The entry is read back from the folder just written, so a test hands the restore what the
    // catalog finds on disk. Calling this again for the same app makes a further backup.
    BackupCatalog::Entry backUp(const fs::path& app)
    {
        return BackupCatalog::read(BundleBackup::make(app, app.stem().string(), dir / "Backups", false).folder, true);
    }

    // Starts a restore and waits for its end, checking the shared flag on both sides. The roots
    // and the journal folder are set here, so whatever the caller put there is replaced. An absent
    // result means the restore did not report in time.
    std::optional<RestoreRun::Outcome> restore(BackupCatalog::Entry entry, RestoreRun::Options options)
    {
        options.roots = {applications};
        options.journal = dir / "journals";
        std::optional<RestoreRun::Outcome> outcome;
        RestoreRun::start(std::move(entry), std::move(options),
                          {{}, [&outcome](RestoreRun::Outcome finished) { outcome = std::move(finished); }});
        // Checked before the event loop runs again, so the flag has to be raised by start itself
        // and not by some later step of the restore.
        EXPECT_TRUE(OperationFlag::shared().running()) << "the restore holds the flag from its start";
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60s));
        EXPECT_FALSE(OperationFlag::shared().running()) << "and lowers it before it reports";
        return outcome;
    }

    BuiltHelpers builtHelpers{{"codesign"}};
    TempDir dir;
    // Resolved once here, so that paths built from it can be compared directly with the resolved
    // ones a restore reports, such as origin. It needs dir, which is therefore declared before it;
    // the folder itself is created later, in SetUp.
    fs::path applications = PathPolicy::canonical(dir / "Applications");
};

TEST_F(RestoreRunTest, ARunningAppIsQuitRestoredVerifiedAndOpenedAgain)
{
    const fs::path app = runnableApp(applications, "Notes");
    const auto original = snapshot(app);
    const auto entry = backUp(app);
    // Imitates a cleanup after the backup was taken. The missing language then tells the two
    // versions apart: the restored app must have it again, and the backup of the replaced version
    // must lack it.
    fs::remove_all(app / "Contents/Resources/fr.lproj");
    const int pid = launch(app);
    ASSERT_GT(pid, 0);

    RestoreRun::Options options;
    options.english = true;
    options.makeCoordinator = [](bool english) {
        return std::make_unique<CleanupAppLifecycle>(std::make_shared<WorkspaceCleanupRuntime>(), english, 10.0);
    };
    const auto outcome = restore(entry, std::move(options));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error, std::nullopt);
    EXPECT_EQ(outcome->origin, app);
    EXPECT_TRUE(outcome->restored);
    EXPECT_TRUE(outcome->verified);
    EXPECT_TRUE(outcome->reopened) << outcome->note;
    ASSERT_TRUE(outcome->rescan);
    EXPECT_EQ(outcome->rescan->url, app);
    EXPECT_FALSE(fs::exists(entry.folder)) << "the spent backup is gone";
    EXPECT_TRUE(CleanupJournal::journals(dir / "journals").empty()) << "its journal went with it";
    const auto backups = BackupCatalog::list(dir / "Backups");
    // The spent backup is gone and the replaced version was stored, so one entry is left, and it
    // is not the one the restore started from.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(outcome->note, "The replaced version is kept as a backup: " + backups.front().folder.string());
    EXPECT_FALSE(fs::exists(backups.front().copy / "Contents/Resources/fr.lproj")) << "it holds the cleaned app";

    std::vector<int> running;
    // The condition stores the list it has just read, so the checks below look at the same
    // instances that ended the wait.
    EXPECT_TRUE(waitUntil([&] { return !(running = runningInstances(app)).empty(); }, 30s));
    EXPECT_TRUE(std::find(running.begin(), running.end(), pid) == running.end()) << "a new launch, not the old one";
    // The new instance marks itself ready in the bundle; apart from that it is the backup's bytes.
    std::set<std::string> markers;
    for (const int instance : running)
        markers.insert("Contents/Resources/ready-" + std::to_string(instance));
    // Waits until every marker exists before the snapshot is taken; a marker written in the middle
    // of it could make the comparison depend on timing.
    EXPECT_TRUE(waitUntil([&] { return std::all_of(markers.begin(), markers.end(), [&](const std::string& m) {
        return fs::exists(app / m);
    }); }));
    EXPECT_EQ(differences(original, snapshot(app, markers)), std::vector<std::string>{});
}

TEST_F(RestoreRunTest, ARestoreIsRefusedWithAMessageAndChangesNothing)
{
    const fs::path app = runnableApp(applications, "Notes");
    struct Case {
        std::string name;
        std::function<void(BackupCatalog::Entry&)> prepare;
        std::string error;
    };
    // The cases run in this order on one app. The program launched by the third is still running
    // in the fourth, where the busy lock must nevertheless be the reason that is reported.
    std::vector<Case> cases;
    cases.push_back({"during a scan or cleanup", [](auto&) {},
                     "A restore is not possible while a scan or cleanup is running."});
    cases.push_back({"not a backup", [&](auto& e) {
                         writeFile(dir / "Plain/Notes.app/readme", "no bundle");
                         e.folder = dir / "Plain";
                         e.copy = e.folder / "Notes.app";
                     },
                     "Not a backup of an app bundle: " + (dir / "Plain").string()});
    cases.push_back({"running, not to be quit", [&](auto&) { ASSERT_GT(launch(app), 0); },
                     "The app is running; please quit it first. No changes."});
    // The returned lock is not kept, so it is let go at the end of this statement. Without this
    // call, a lock file first created by a restore would count as a difference between the
    // snapshots.
    RunLock::acquire(dir / "journals", {}, true); // the lock file is there from the first run on
    std::optional<RunLock> held; // another run's
    cases.push_back({"while another run holds the user's lock",
                     [&](auto&) { held.emplace(RunLock::acquire(dir / "journals", {}, true)); },
                     RunLock::userBusyMessage(true)});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = backUp(app);
        c.prepare(entry);
        std::optional<OperationFlag::Hold> other; // another operation running meanwhile
        if (c.name == "during a scan or cleanup")
            other.emplace();
        // Taken after prepare, so the new backup, the plain folder and anything else set up for
        // the case belong to the state that must stay the same.
        const auto before = snapshot(dir.path());
        std::optional<RestoreRun::Outcome> outcome;
        RestoreRun::Options options;
        options.english = true;
        options.quitRunning = false;
        options.roots = {applications};
        options.journal = dir / "journals";
        RestoreRun::start(entry, options, {{}, [&outcome](RestoreRun::Outcome o) { outcome = std::move(o); }});
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30s));
        EXPECT_EQ(outcome->error, c.error);
        EXPECT_FALSE(outcome->restored);
        // Covers both sides: a foreign hold must survive the refusal, and where there is none the
        // refused restore must have lowered its own.
        EXPECT_EQ(OperationFlag::shared().running(), other.has_value()) << "the other operation's flag is not touched";
        // Let go before the next case, which would otherwise be refused because of this hold and
        // not for its own reason.
        other.reset();
        EXPECT_EQ(differences(before, snapshot(dir.path())), std::vector<std::string>{});
        held.reset();
    }
}

} // namespace

// A real cleanup process killed with SIGKILL while it changes the second of three apps; the next
// start's notice and the backups page tell which app was being changed, which had finished and
// which were never touched.
#include "BackupsFixture.h"

#include "clean/BundleBackup.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/CleanupRun.h"
#include "lifecycle/FakeCleanupRuntime.h"
#include "scan/BundleScanner.h"
#include "support/CodeSeal.h"

#include <QMessageBox>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// The test binary plays both sides. The parent test builds three sealed apps, hands their paths
// over through environment variables and spawns its own executable with a filter for the disabled
// child test. The child runs a cleanup on a fake runtime whose listing hook writes a marker file
// and then blocks, which tells the parent when to kill. The parent reaps the child before it opens
// a window on the same backup and journal locations, so the notice and the list are built from
// what the dead process left behind.
extern char** environ;

namespace mainwindow {
namespace {

using namespace std::chrono_literals;

// The backups in `root` whose manifest names `app` as their origin.
bool backedUp(const fs::path& root, const fs::path& app)
{
    // With an error code, a root that cannot be opened gives an empty iteration and thus false,
    // not an exception; the hook may ask before the first backup exists.
    std::error_code error;
    // A backup counts once its manifest file exists and its folder name begins with the app's full
    // file name; the manifest itself is not read.
    for (const auto& entry : fs::directory_iterator(root, error))
        if (fs::exists(entry.path() / BundleBackup::manifestName) && entry.path().filename().string().starts_with(app.filename().string()))
            return true;
    return false;
}

// The child's side: cleans the three apps the environment names, and stops for good at the second
// look at the running apps once the second app's backup is whole, that is while its changes are
// being made; it tells so through the file PARVELA_CUT_MARKER and waits to be killed.
TEST(CutOffCleanupChild, DISABLED_RunsUntilTheSecondAppIsBeingChanged)
{
    const char* names[] = {std::getenv("PARVELA_CUT_APP_1"), std::getenv("PARVELA_CUT_APP_2"), std::getenv("PARVELA_CUT_APP_3")};
    const char* backups = std::getenv("PARVELA_CUT_BACKUPS");
    const char* journals = std::getenv("PARVELA_CUT_JOURNALS");
    const char* marker = std::getenv("PARVELA_CUT_MARKER");
    // Run without the parent's variables, the test ends here, before a null pointer could become a
    // path.
    ASSERT_TRUE(names[0] && names[1] && names[2] && backups && journals && marker);
    std::vector<CleanupRun::Job> jobs;
    for (const char* name : names)
        jobs.push_back({BundleScanner::scanWithPool(name), true, true});
    int looks = 0;
    auto runtime = std::make_shared<FakeCleanupRuntime>();
    runtime->onListing = [&](FakeCleanupRuntime&) {
        // The order of the two conditions matters: listings before the second app's backup has its
        // manifest are not counted. The first one after that passes and the second one stops the
        // run.
        if (backedUp(backups, names[1]) && ++looks == 2) {
            // The marker has to come before the endless wait, as nothing after it runs.
            writeFile(marker, "stopped");
            // pause() returns after a handled signal, so the loop goes back to waiting and only a
            // signal that ends the process gets it out.
            for (;;)
                ::pause();
        }
    };
    CleanupRun::Options options;
    options.backupRoot = fs::path(backups);
    options.journal = fs::path(journals);
    options.quitRunning = false;
    // The shared pointer is captured by value, so each coordinator made here uses the one runtime
    // that carries the hook.
    options.makeCoordinator = [runtime](bool english) { return std::make_unique<CleanupAppLifecycle>(runtime, english); };
    std::optional<CleanupRun::Outcome> outcome;
    CleanupRun::start(std::move(jobs), options, {{}, [&](CleanupRun::Outcome o) { outcome = std::move(o); }});
    waitUntil([&] { return outcome.has_value(); }, 300s);
    FAIL() << "the run was to be killed before its end";
}

class CutOffNoticeTest : public BackupsFixture {};

TEST_F(CutOffNoticeTest, AfterAKillTheNoticeNamesTheAppBeingChangedAndTheBackupsPageMarksOnlyIt)
{
    TempDir folder;
    const fs::path alpha = CodeSeal::sealedLanguageApp(folder.path(), "Alpha", false);
    const fs::path beta = CodeSeal::sealedLanguageApp(folder.path(), "Beta", false);
    const fs::path gamma = CodeSeal::sealedLanguageApp(folder.path(), "Gamma", false);
    const fs::path marker = folder / "stopped";
    const std::pair<const char*, fs::path> environment[] = {
        {"PARVELA_CUT_APP_1", alpha}, {"PARVELA_CUT_APP_2", beta},  {"PARVELA_CUT_APP_3", gamma},
        {"PARVELA_CUT_BACKUPS", backupRoot}, {"PARVELA_CUT_JOURNALS", journal}, {"PARVELA_CUT_MARKER", marker}};
    // The child inherits these through environ, so they must be set before the spawn; it gets its
    // own copy, which is why they can be unset right after it.
    for (const auto& [name, value] : environment)
        ::setenv(name, value.c_str(), 1);
    // The strings stay mutable locals because argv needs char pointers that are not const. Without
    // the first flag GoogleTest would skip a test with the DISABLED_ prefix.
    std::string self = fs::read_symlink("/proc/self/exe").string(), all = "--gtest_also_run_disabled_tests",
                filter = "--gtest_filter=CutOffCleanupChild.DISABLED_RunsUntilTheSecondAppIsBeingChanged";
    char* argv[] = {self.data(), all.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
    for (const auto& [name, value] : environment)
        ::unsetenv(name);
    // The result is kept and asserted only after the kill and waitpid, so a timeout does not leave
    // the child running or unreaped.
    const bool stopped = waitUntil([&] { return fs::exists(marker); }, 300s);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(stopped) << "the run never reached the second app's changes";
    // Shows that the child died by the kill and did not end by itself with an exit status.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(fs::exists(alpha / "Contents/Resources/fr.lproj")) << "the first app was cleaned";
    EXPECT_TRUE(fs::exists(gamma / "Contents/Resources/fr.lproj")) << "the third was never reached";

    ContentView& window = openWindow();
    QMessageBox* notice = visibleNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Bereinigung unterbrochen");
    const QString message = notice->informativeText();
    for (const char* part : {" wurde unterbrochen, bevor sie fertig war. Beta wurde gerade geändert und ist womöglich "
                             "nur zum Teil bereinigt. Fertig bereinigt: Alpha. Nicht verändert: Gamma. Unter Sicherungen "
                             "kannst du diese App wiederherstellen."})
        EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << message.toStdString();
    EXPECT_TRUE(shotWithDialog(window, notice).save(QString::fromStdString((renderingsFolder("backups") / "killed-notice.png").string())));
    notice->buttons().front()->click();
    ASSERT_TRUE(waitUntil([&] { return CleanupCompletionPresenter::shared().activeAlert() == nullptr; }));
    // Two rows: Alpha's finished backup and Beta's, whole before its changes began. Gamma was
    // never reached and has none.
    ASSERT_TRUE(waitUntil([&] { return !backups().loading() && backups().rows().size() == 2; }));
    settle();
    for (BackupRow* row : backups().rows()) {
        const bool ofBeta = row->entry().name == "Beta";
        EXPECT_EQ(row->isMarked(), ofBeta) << row->entry().name << ": only the app the run was changing";
        EXPECT_EQ(row->markLabel()->isVisible(), ofBeta) << row->entry().name;
    }
    EXPECT_TRUE(shot(window).save(QString::fromStdString((renderingsFolder("backups") / "killed-list.png").string())));
}

} // namespace
} // namespace mainwindow

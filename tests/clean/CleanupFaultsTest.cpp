// Faults in the middle of a real cleanup run (as nobody, then the script as root): each must be
// reported for what it is, a backup that was made must be a complete copy of the original, and
// no temporary ".vh-" file may stay behind in the bundle.
#include "clean/SplitCleanup.h"
#include "scan/MachOArchitectures.h"
#include "support/BuiltHelpers.h"
#include "support/HostileBundles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using HostileBundles::Snapshot;

namespace {

// The tests compare these texts literally with the message of a run, the first as a whole and the
// second as its ending, so a change of wording in the cleaner has to be made here too.
const std::string relaunchedDe = "Eine ausgewählte App wurde erneut gestartet. Bereinigung abgebrochen.";
const std::string notStartedDe = "Ein Befehl des Administratorschritts konnte nicht gestartet werden.";

// Root's shell in a mount namespace of its own whose /tmp (where the script puts the helper's
// copy) is mounted noexec, as some systems mount it: approval is given, yet the copy cannot run.
BundleCleaner::ScriptRunner noexecTemporaryFolder()
{
    // The script travels as a positional parameter and is expanded inside double quotes, so its
    // own quotes and dollar signs are not interpreted by the shell that mounts; the word "sh"
    // before it only fills $0. The bind mount comes first because a bind remount needs /tmp to be
    // a mount point. Private propagation keeps the change out of the system's own /tmp, and exec
    // hands the script's exit status straight back.
    return [](const std::string& script) {
        return ToolRunner::runUndecoded("/usr/bin/unshare",
                                        {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                         "/bin/mount --bind /tmp /tmp && /bin/mount -o remount,bind,noexec /tmp && "
                                         "exec /bin/sh -c \"$1\"",
                                         "sh", script});
    };
}

// Matches the marker anywhere in a key, so a file inside a temporary folder is found as well as
// the folder itself.
std::vector<std::string> temporaries(const Snapshot& tree)
{
    std::vector<std::string> found;
    for (const auto& [key, item] : tree)
        if (key.find(".vh-") != std::string::npos)
            found.push_back(key);
    return found;
}

// Every test starts with a fresh bundle and an empty backup folder. collect() performs the first
// half of a cleanup, which makes the backup and returns the commands left for root; finishAsRoot
// then performs the second half. A fault is placed before, between or during these halves. A test
// that alters the bundle before collect() has to take original_ again, because the backup is
// compared with it.
class CleanupFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_ = HostileBundles::cleanableApp(dir_ / "Applications/Faulty.app").path();
        openForOthers(app_);
        backups_ = dir_ / "Backups";
        fs::create_directories(backups_);
        const passwd* nobody = ::getpwnam("nobody");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder that nobody can write to. The chown itself needs root.
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(backups_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // Taken last, so that the preparation above does not count as a change made by the
        // cleanup.
        original_ = HostileBundles::snapshot(app_);
    }

    // `clean` as nobody; what it collected, or fails the test.
    BundleCleaner::Cleaned collect()
    {
        const std::string text = SplitCleanup::cleanAsNobody(app_, true, backups_);
        // The prefix is ten characters long: nine letters and the separator. This check does not
        // end the function, so the next line clamps the offset: a six-character answer yields an
        // empty string there instead of an out_of_range exception.
        EXPECT_EQ(text.rfind("collected\x1f", 0), 0u) << text;
        return SplitCleanup::decode(text.substr(std::min<std::size_t>(10, text.size())));
    }

    // Exactly one backup, and it holds exactly what the bundle held before the run.
    void expectCompleteBackup()
    {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::directory_iterator(backups_))
            copies.push_back(entry.path());
        // Must be fatal because front() on an empty vector is undefined. It leaves only this
        // helper; the calling test goes on.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies.front().filename().string().rfind("Faulty.app-", 0), 0u);
        // The copy lies one level down, in a folder named after the bundle plus a suffix:
        // Backups/Faulty.app-…/Faulty.app. Comparing with an empty list, rather than asking for
        // emptiness, makes a failure print the differing entries.
        EXPECT_EQ(HostileBundles::differences(original_, HostileBundles::snapshot(copies.front() / app_.filename())),
                  std::vector<std::string>{});
    }

    void expectUnchanged()
    {
        EXPECT_EQ(HostileBundles::differences(original_, HostileBundles::snapshot(app_)), std::vector<std::string>{});
    }

    BuiltHelpers builtHelpers_;
    TempDir dir_;
    fs::path app_;
    fs::path backups_;
    Snapshot original_;
};

} // namespace

TEST_F(CleanupFaultsTest, AReadOnlyBackupFolderStopsTheBundleBeforeAnyChange)
{
    // SetUp gave the folder to nobody, who as owner could simply restore the write permission;
    // with root as owner and mode 0555, creating the copy has to fail.
    ASSERT_EQ(::chown(backups_.c_str(), 0, 0), 0);
    fs::permissions(backups_, static_cast<fs::perms>(0555));
    // collect() would fail the test here, since it expects the run to get as far as handing over
    // commands.
    const auto result = SplitCleanup::parse(SplitCleanup::cleanAsNobody(app_, true, backups_));
    EXPECT_EQ(result.kind, "failed");
    EXPECT_EQ(result.message.rfind((backups_ / "Faulty.app-").string(), 0), 0u) << result.message;
    EXPECT_NE(result.message.find(": Permission denied"), std::string::npos) << result.message;
    EXPECT_TRUE(fs::is_empty(backups_));
    expectUnchanged();
}

TEST_F(CleanupFaultsTest, ABinaryThatCannotBeReplacedDirectlyIsReplacedByTheScriptWithoutLeftovers)
{
    // A sticky, world-writable folder: nobody may write the thinned copy next to the binary but
    // may not replace root's binary with it.
    fs::permissions(app_ / "Contents/MacOS", static_cast<fs::perms>(01777));
    // A mode unlike the usual 0755 can be recognised twice: at the end of the thin command, and on
    // the replaced binary after the script.
    fs::permissions(app_ / "Contents/MacOS/App", static_cast<fs::perms>(0754));
    // The modes were changed after SetUp, so the reference has to be the bundle as collect() will
    // find it.
    original_ = HostileBundles::snapshot(app_);
    const BundleCleaner::Cleaned run = collect();
    EXPECT_TRUE(temporaries(HostileBundles::snapshot(app_)).empty()) << "the failed direct attempt left its copy";
    ASSERT_EQ(std::count_if(run.privilegedCommands.begin(), run.privilegedCommands.end(),
                            [](const std::string& command) {
                                // The spaces around the word keep a path that merely contains
                                // "thin" from matching.
                                return command.find(" thin ") != std::string::npos && command.ends_with(" 754");
                            }),
              1);
    expectCompleteBackup();

    const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app_, run));
    EXPECT_EQ(result.kind, "cleaned") << result.message;
    EXPECT_EQ(MachOArchitectures::read(app_ / "Contents/MacOS/App"), ArchitectureSet{HostArchitecture::current()});
    // The mask drops the file type but keeps the special bits, so a stray setuid or sticky bit
    // would fail the comparison too.
    EXPECT_EQ(fs::status(app_ / "Contents/MacOS/App").permissions() & fs::perms::all, static_cast<fs::perms>(0754));
    EXPECT_TRUE(temporaries(HostileBundles::snapshot(app_)).empty());
}

TEST_F(CleanupFaultsTest, ABinaryChangedBeforeTheScriptStopsTheScriptAtItsCommand)
{
    const BundleCleaner::Cleaned run = collect();
    // Written between the two halves: the backup already holds the intact binary, while the thin
    // command prepared for it now meets plain text.
    writeFile(app_ / "Contents/MacOS/App", "no longer a Mach-O file");
    const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app_, run));
    EXPECT_EQ(result.kind, "finishFailed");
    EXPECT_EQ(result.code, 1) << "the helper's exit status";
    EXPECT_EQ(result.message, "can't figure out the architecture type of: " + (app_ / "Contents/MacOS/App").string());
    EXPECT_TRUE(fs::exists(app_ / "Contents/Resources/fr.lproj")) << "commands after the failing one must not run";
    EXPECT_TRUE(temporaries(HostileBundles::snapshot(app_)).empty());
    expectCompleteBackup();
}

TEST_F(CleanupFaultsTest, AFolderThatReappearsAfterTheScriptIsReported)
{
    const BundleCleaner::Cleaned run = collect();
    const fs::path folder = app_ / "Contents/Resources/fr.lproj";
    const BundleCleaner::ScriptRunner reinstalling = [&](const std::string& script) {
        // The real script runs first and its result is kept, then the folder is put back. The
        // caller sees the script's own outcome, so only the check that follows the script can
        // notice the folder.
        auto result = SplitCleanup::rootShell()(script);
        fs::create_directories(folder);
        return result;
    };
    const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app_, run, reinstalling));
    EXPECT_EQ(result.kind, "finishFailed");
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.message, "Sprachordner konnte nicht entfernt werden: " + folder.string());
    // The other language folder is gone, which proves that the script did its work and the failure
    // came afterwards.
    EXPECT_FALSE(fs::exists(app_ / "Contents/Resources/ja.lproj"));
    EXPECT_TRUE(temporaries(HostileBundles::snapshot(app_)).empty());
    expectCompleteBackup();
}

TEST_F(CleanupFaultsTest, ARefusedAdministratorRunChangesNothing)
{
    const BundleCleaner::Cleaned run = collect();
    const BundleCleaner::ScriptRunner dismissed = [](const std::string&) {
        // The script is never started; only the status and output of a dismissed request are
        // returned. The expected message below lacks the final line feed, so trimming is covered
        // too.
        return ToolResult{126, "Error executing command as another user: Request dismissed\n"};
    };
    const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app_, run, dismissed));
    EXPECT_EQ(result.kind, "finishFailed");
    EXPECT_EQ(result.code, 126);
    EXPECT_EQ(result.message, "Error executing command as another user: Request dismissed");
    expectUnchanged();
    // The backup was made in collect(), before approval was asked for, and it stays after a
    // refusal.
    expectCompleteBackup();
}

TEST_F(CleanupFaultsTest, TheRelaunchGuardStopsTheScriptBeforeAnyChange)
{
    const BundleCleaner::Cleaned run = collect();
    // A process running from inside the bundle, as a relaunched app would.
    const fs::path sleeper = app_ / "Contents/Helpers/sleeper";
    fs::copy_file("/bin/sleep", sleeper);
    // The helper is copied in after collect(), so the backup does not contain it, and this second
    // snapshot does. Comparing with original_ would report the sleeper itself as a change.
    const Snapshot before = HostileBundles::snapshot(app_);
    pid_t pid = 0;
    std::string program = sleeper.string();
    // Long enough to outlast the script, yet finite, so the process ends by itself if the test
    // dies before killing it.
    std::string seconds = "120";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, sleeper.c_str(), nullptr, nullptr, argv, environ), 0);

    const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app_, run));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(result.kind, "finishFailed");
    EXPECT_EQ(result.code, 73);
    EXPECT_EQ(result.message, relaunchedDe);
    EXPECT_EQ(HostileBundles::differences(before, HostileBundles::snapshot(app_)), std::vector<std::string>{});
    expectCompleteBackup();
}

TEST_F(CleanupFaultsTest, AHelperCopyThatCannotRunIsNotARefusedApproval)
{
    const BundleCleaner::Cleaned run = collect();
    const auto result = SplitCleanup::parse(SplitCleanup::finishAsRoot(app_, run, noexecTemporaryFolder()));
    EXPECT_EQ(result.kind, "finishFailed");
    EXPECT_EQ(result.code, commandNotStartedStatus);
    // A shell also reports 126 for a file it finds but cannot execute, the status of the dismissed
    // request above. The two cases must stay distinguishable, or the user would be told of a
    // refusal that never happened.
    EXPECT_FALSE(BundleCleaner::approvalRefused(result.code));
    EXPECT_TRUE(result.message.ends_with("Permission denied\n" + notStartedDe)) << result.message;
    // The shell names the copy it could not run; the script's EXIT trap removed its folder.
    std::smatch copy;
    // The match ends before the next slash, so it names the folder and not the copy in it. It
    // refers to characters in result.message, which therefore has to outlive it.
    ASSERT_TRUE(std::regex_search(result.message, copy, std::regex("/tmp/parvela-apply\\.[A-Za-z0-9]+"))) << result.message;
    // The bind mount shows the same files as the ordinary /tmp, so a folder left behind in the
    // other namespace would be visible here.
    EXPECT_FALSE(fs::exists(copy.str()));
    expectUnchanged();
    expectCompleteBackup();
}

// The root-side helper as an installation runs it: `parvela-apply batch` with the whole
// administrator step on standard input, run for real as root on real folders and processes.
#include "clean/ApplyCommand.h"
#include "clean/PrivilegedScript.h"
#include "platform/FileDescriptor.h"
#include "platform/ToolRunner.h"
#include "support/BuiltHelpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path helper = BuiltHelpers::folder() / "parvela-apply";
// A fixed value makes the mark lines predictable, so the tests can compare the whole output.
const std::string nonce = "5c0ffee0-0000-4000-8000-00000000beef";

// Hands `input` to the helper as its standard input, from a file that exists only in memory.
// Writing leaves the file position at the end, so it is set back to the start; otherwise the
// helper would read nothing.
ToolResult batch(const std::string& input)
{
    const FileDescriptor steps(::memfd_create("steps", MFD_CLOEXEC));
    EXPECT_EQ(::write(steps.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::lseek(steps.get(), 0, SEEK_SET);
    return ToolRunner::runUndecoded(helper, {"batch"}, ToolRunner::timeLimit(), steps.get());
}

fs::path appWithFrench(const fs::path& folder, const std::string& name)
{
    const fs::path app = folder / (name + ".app");
    writeFile(app / "Contents/Resources/fr.lproj/Localizable.strings", "x");
    writeFile(app / "Contents/Resources/de.lproj/Localizable.strings", "x");
    return app;
}

// The command describes the fr folder as it is at this moment, so a test that swaps the folder has
// to do so after this call.
std::string removeFrench(const fs::path& app)
{
    return ApplyCommand::of(BundleChange::removal(app, app / "Contents/Resources/fr.lproj"), true);
}

} // namespace

TEST(ParvelaApplyBatch, RunsTheGroupsInOrderWithTheirMarksAndStopsAtTheFirstFailure)
{
    for (const bool breakSecond : {false, true}) {
        SCOPED_TRACE(breakSecond ? "the second group's folder was replaced" : "every group ends");
        TempDir dir;
        // The second name holds both kinds of quotes, a line break and a shell substitution, so
        // its path arrives intact only if it is treated as plain data on the whole way.
        const fs::path a = appWithFrench(dir.path(), "Alpha"), b = appWithFrench(dir.path(), "Bob's \"Beta\"\n$(x)"),
                       c = appWithFrench(dir.path(), "Gamma");
        const std::vector<BundleCleaner::CommandGroup> groups{{removeFrench(a)}, {removeFrench(b)}, {removeFrench(c)}};
        if (breakSecond) {
            // Moved aside rather than deleted, so the old folder still exists and the new one at
            // the same path cannot be taken for it.
            fs::rename(b / "Contents/Resources/fr.lproj", dir / "old.lproj");
            writeFile(b / "Contents/Resources/fr.lproj/other", "planted after planning");
        }

        const ToolResult result = batch(BundleCleaner::helperBatch(groups, {}, true, nonce));
        EXPECT_FALSE(fs::exists(a / "Contents/Resources/fr.lproj"));
        EXPECT_TRUE(fs::exists(a / "Contents/Resources/de.lproj"));
        // A mark is a line break, the nonce and a number on its own line. Mark 0 comes before the
        // first group and mark 1 between the first and the second, so three groups that end give
        // the marks 0 to 3, while a failure in the second leaves 0 and 1 followed by its message.
        std::string expected = "\n" + nonce + " 0\n\n" + nonce + " 1\n";
        if (breakSecond) {
            EXPECT_EQ(result.status, 1);
            expected += "No longer as planned, so nothing was changed: " + (b / "Contents/Resources/fr.lproj").string() + "\n";
            EXPECT_TRUE(fs::exists(b / "Contents/Resources/fr.lproj/other"));
            EXPECT_TRUE(fs::exists(c / "Contents/Resources/fr.lproj")) << "nothing after the failure runs";
        } else {
            EXPECT_EQ(result.status, 0);
            expected += "\n" + nonce + " 2\n\n" + nonce + " 3\n";
            EXPECT_FALSE(fs::exists(b / "Contents/Resources/fr.lproj"));
            EXPECT_FALSE(fs::exists(c / "Contents/Resources/fr.lproj"));
        }
        EXPECT_EQ(result.output, expected);
    }
}

TEST(ParvelaApplyBatch, AProcessRunningFromTheBundleStopsItBeforeAnyChange)
{
    struct Case {
        const char* what;
        std::vector<std::string> command; // {bundle}: the bundle's path
    };
    const std::vector<Case> cases{
        {"its executable lies in the bundle", {"{bundle}/Contents/MacOS/Tool", "30"}},
        {"its interpreter runs the bundle's script", {"/bin/sh", "{bundle}/Contents/MacOS/run"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path app = appWithFrench(dir.path(), "Tool\nLine");
        writeFile(app / "Contents/MacOS/run", "/bin/sleep 30; :\n"); // the shell stays, its script named
        // A copy inside the bundle makes the running process's executable path lie there, which
        // /bin/sleep itself would not.
        fs::copy_file("/bin/sleep", app / "Contents/MacOS/Tool");
        std::vector<std::string> words;
        // The placeholder is eight characters long, so substr(8) keeps the rest:
        // "{bundle}/Contents/MacOS/Tool" becomes the app's path followed by
        // "/Contents/MacOS/Tool".
        for (const auto& word : c.command)
            words.push_back(word.starts_with("{bundle}") ? app.string() + word.substr(8) : word);
        // The pointers lead into `words`, which must not change again before the spawn.
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), nullptr), 0);
        // Until the process has become what it runs.
        const fs::path self = fs::read_symlink("/proc/self/exe");
        std::error_code error;
        // Until its exec the child still shows the test's own executable. 500 rounds of 10 ms
        // limit the wait to about five seconds.
        for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == self; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // The second argument names the app as one that must not be running; the test above leaves
        // that list empty.
        const ToolResult result = batch(BundleCleaner::helperBatch({{removeFrench(app)}}, {app}, true, nonce));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(result.status, relaunchGuardStatus);
        // No mark is printed, so the check ends the batch before its first group starts.
        EXPECT_EQ(result.output, "A selected app was relaunched. Cleanup was canceled.\n");
        EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj"));

        // Once it has ended, the same steps run.
        const ToolResult again = batch(BundleCleaner::helperBatch({{removeFrench(app)}}, {app}, true, nonce));
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj"));
    }
}

TEST(ParvelaApplyBatch, InputThatIsNoBatchChangesNothing)
{
    TempDir dir;
    const fs::path app = appWithFrench(dir.path(), "Tool");
    const std::string valid = BundleCleaner::helperBatch({{removeFrench(app)}}, {}, true, nonce);
    // A plain shell command, a valid batch without its last byte, and a valid batch with text in
    // front of it. None may be run in part.
    for (const std::string& input : {std::string("/bin/rm -rf /\n"), valid.substr(0, valid.size() - 1),
                                     "guard" + valid}) {
        const ToolResult result = batch(input);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_TRUE(fs::exists(app / "Contents/Resources/fr.lproj"));
    }
}

/*
 * Runs real programs through the tool runner and checks the collected output, the status and the
 * time limits. Short shell scripts play the tools, including ones that fail, ignore signals or
 * leave helpers behind. Several tests pass process ids through files in a temporary folder, so
 * that they can look in /proc whether a process has ended. The default time limit is shared state,
 * so the test that changes it has to put it back.
 */
#include "platform/ToolRunner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The script is handed over as one argument and read by sh, so the caller's quoting is that of the
// shell.
ToolResult shell(const std::string& script)
{
    return ToolRunner::run("/bin/sh", {"-c", script});
}

TEST(ToolRunner, CollectsBothStreamsInTheOrderWritten)
{
    // The order across the streams is part of the result. Two pipes read separately could not tell
    // that err was written between out1 and out2.
    const ToolResult result = shell("printf 'out1 '; printf 'err ' >&2; printf 'out2'");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "out1 err out2");
}

TEST(ToolRunner, StandardErrorAloneIsTheOutput)
{
    const ToolResult result = shell("echo 'only error' >&2");
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, 0);
    EXPECT_EQ(result.output, "only error\n");
}

TEST(ToolRunner, ReadsOutputLargerThanThePipeBufferCompletely)
{
    // One MiB is far more than a Linux pipe holds by default (64 KiB). A runner that waited for
    // the exit before reading would hang, because the tool blocks while writing.
    const ToolResult result = shell("head -c 1048576 /dev/zero | tr '\\0' 'x'; printf END >&2");
    ASSERT_TRUE(result.succeeded());
    ASSERT_EQ(result.output.size(), 1048576u + 3u);
    EXPECT_EQ(result.output.substr(result.output.size() - 3), "END");
    EXPECT_EQ(result.output.find_first_not_of('x'), 1048576u);
}

TEST(ToolRunner, InvalidUtf8BecomesReplacementCharacters)
{
    // Octal 377 is FF, which no UTF-8 text contains. Octal 303 is C3, which opens a two-byte
    // sequence, but c can't continue it, so C3 alone is replaced and c is kept.
    const ToolResult result = shell("printf 'a\\377b\\303c'");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
}

TEST(ToolRunner, NonZeroExitIsReportedWithItsOutput)
{
    const ToolResult result = shell("echo failing; exit 1");
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, 1);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, "failing\n");
}

TEST(ToolRunner, ArgumentsReachTheToolUnchangedWithoutAShell)
{
    // Through a shell, the substitution, quotes and semicolon would be interpreted; here printf
    // has to give them back byte for byte.
    const std::string hostile = "$(touch /tmp/parvela-never) 'quoted' \"double\" ; `x`\nline";
    const ToolResult result = ToolRunner::run("/usr/bin/printf", {"%s", hostile});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, hostile);
}

TEST(ToolRunner, MissingExecutableGivesAbsentStatusAndTheSystemMessage)
{
    const ToolResult result = ToolRunner::run("/nonexistent/parvela-tool", {"-x"});
    // If the tool can't be started there is no status at all, and the output holds the path with
    // the system's message instead of tool output.
    EXPECT_FALSE(result.status.has_value());
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, "/nonexistent/parvela-tool: No such file or directory");
}

TEST(ToolRunner, FileWithoutExecuteRightGivesAbsentStatus)
{
    TempDir dir;
    writeFile(dir / "tool", "#!/bin/sh\necho hi\n");
    ::chmod((dir / "tool").c_str(), 0644);
    const ToolResult result = ToolRunner::run(dir / "tool", {});
    EXPECT_FALSE(result.status.has_value());
    EXPECT_NE(result.output.find("Permission denied"), std::string::npos) << result.output;
}

TEST(ToolRunner, ToolEndedBySignalIsAFailure)
{
    const ToolResult result = shell("kill -TERM $$");
    ASSERT_TRUE(result.status);
    // The status is the bare signal number, not 128 + 15 as a shell would report it. It is not
    // zero, so the run counts as failed.
    EXPECT_EQ(*result.status, 15);
    EXPECT_FALSE(result.succeeded());
}

// ---- Time limits ---------------------------------------------------------------------------

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// True once `pid` is gone or only a zombie waiting for a parent that never reaps it.
bool processEnded(pid_t pid)
{
    // Looks up to 100 times with 20 ms between, so about two seconds, because a signalled process
    // may take a moment to disappear.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        // In /proc the state letter follows the process name in parentheses, two characters after
        // the closing one.
        const auto state = line.find(") ");
        if (state != std::string::npos && line[state + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(ToolTimeLimit, AToolPastItsLimitIsEndedWithWhatItStartedAndSaidSo)
{
    TempDir dir;
    const fs::path helperPid = dir / "helper.pid";
    const auto start = std::chrono::steady_clock::now();
    // The shell starts a helper, notes its process id and waits for it, so both are running when
    // the 300 ms are over. The helper inherits the output too.
    const ToolResult result = ToolRunner::run(
        "/bin/sh", {"-c", "echo started; sleep 60 & echo $! > '" + helperPid.string() + "'; wait"},
        std::chrono::milliseconds(300));

    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.status, SIGTERM);
    // The notice is appended to what the tool had already written, without a newline at the end.
    EXPECT_EQ(result.output, "started\n/bin/sh: did not finish within 0.3 s and was ended");
    const pid_t helper = std::stoi(readFile(helperPid));
    EXPECT_TRUE(processEnded(helper)) << "the tool's own child outlived it";
}

TEST(ToolTimeLimit, AToolThatIgnoresTheRequestIsKilled)
{
    const auto start = std::chrono::steady_clock::now();
    // The empty trap makes the shell ignore SIGTERM, and its sleeps inherit that. Only SIGKILL can
    // end it, and the four seconds leave room for the polite request before.
    const ToolResult result =
        ToolRunner::run("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_LT(secondsSince(start), 4.0);
}

TEST(ToolTimeLimit, AToolThatEndsWhileItsHelperHoldsTheOutputReturnsAtOnce)
{
    TempDir dir;
    const fs::path helperPid = dir / "helper.pid";
    const auto start = std::chrono::steady_clock::now();
    // The helper inherits the output and keeps it open for 30 s, so the end of the pipe can't be
    // the sign that the tool is done. The runner has to go by the tool's own exit and still
    // deliver what was written.
    const ToolResult result = ToolRunner::run(
        "/bin/sh", {"-c", "sleep 30 & echo $! > '" + helperPid.string() + "'; echo done; exit 4"}, std::chrono::seconds(20));
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.output, "done\n");
    ::kill(std::stoi(readFile(helperPid)), SIGKILL);
}

TEST(ToolTimeLimit, TheDefaultLimitCanBeShortenedAndRestored)
{
    EXPECT_EQ(ToolRunner::timeLimit(), std::chrono::minutes(10));
    ToolRunner::setTimeLimit(std::chrono::milliseconds(150));
    const ToolResult shortened = shell("sleep 5");
    // Restored straight after the run, since the limit applies to later calls without one of their
    // own; nullopt brings back the ten minutes.
    ToolRunner::setTimeLimit(std::nullopt);
    EXPECT_TRUE(shortened.timedOut);
    EXPECT_EQ(ToolRunner::timeLimit(), std::chrono::minutes(10));
    // Takes longer than the 150 ms set before, so it would fail if the short limit still held.
    EXPECT_TRUE(shell("sleep 0.2").succeeded());
}

} // namespace

namespace {

// Running, and not a zombie that nobody reaped yet.
bool alive(pid_t pid)
{
    // A single look, while processEnded keeps trying for a while.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // Searched from the end, because the process name may itself contain a closing parenthesis.
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

} // namespace

TEST(ToolRunner, AToolDiesWithTheProcessThatRanItWhenThatIsKilled)
{
    TempDir dir;
    const fs::path told = dir / "tool-pid";
    // The forked child plays the program that runs the tool. SIGKILL leaves it no chance to clean
    // up, so the tool's end can't depend on code in the child.
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        // The argument after the script becomes $0, here the path of the pid file. Writing to a
        // .part file and renaming it keeps the reader from seeing half a number, and exec keeps
        // the process id, so the noted one is that of the sleep.
        ToolRunner::run("/bin/sh", {"-c", "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 60", told.string()});
        ::_exit(0);
    }
    // Gives 0 while the file does not exist yet, which the loop below takes as not started.
    const auto readPid = [&] {
        std::ifstream in(told);
        pid_t pid = 0;
        in >> pid;
        return pid;
    };
    for (int i = 0; i < 1000 && readPid() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The child is killed and reaped before the assertion, which leaves the test when it fails and
    // would otherwise leave the child behind.
    const pid_t tool = readPid();
    ::kill(runner, SIGKILL);
    ::waitpid(runner, nullptr, 0);
    ASSERT_GT(tool, 0) << "the tool never started";
    bool gone = false;
    // Allows up to about five seconds for the tool to end.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = !alive(tool);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A surviving tool is ended here so that it does not outlast the test.
    if (!gone)
        ::kill(tool, SIGKILL);
    EXPECT_TRUE(gone) << "the tool outlived the process that ran it";
}

#include "platform/ToolRunner.h"

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/Utf8.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ToolRunner {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A tool asked to end gets this long to do so before it is killed.
constexpr milliseconds endGrace{2000};

std::atomic<long long> limitOverride{-1};

int exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

// Reaps the child when it has ended; absent while it still runs.
std::optional<int> reapIfEnded(pid_t pid)
{
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid)
        return exitStatus(status);
    if (got < 0)
        return -1;
    return std::nullopt;
}

int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return exitStatus(status);
}

// Waits up to `limit` for the child to end; absent when it still runs then.
std::optional<int> reapWithin(pid_t pid, milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    milliseconds pause{1};
    for (;;) {
        if (auto status = reapIfEnded(pid))
            return status;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds{50});
    }
}

// Ends the tool and everything it started (its process group): asked first, then killed.
int endTool(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    if (auto status = reapWithin(pid, endGrace)) {
        ::kill(-pid, SIGKILL); // helpers it left behind
        return *status;
    }
    ::kill(-pid, SIGKILL);
    return reap(pid);
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Appends whatever the pipe holds right now, without waiting for more.
void drain(int fd, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLIN | POLLHUP)))
            return;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads the pipe until its end, until the tool has exited (`exited` becomes readable; helpers it
// left behind may hold the pipe open for ever), or until the deadline. True unless the deadline
// came first.
bool readUntilDone(int fd, int exited, Clock::time_point deadline, std::string& bytes)
{
    char buffer[65536];
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {exited, POLLIN, 0}};
        const int count = ::poll(watched, exited >= 0 ? 2 : 1, remainingMs(deadline));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return true;
        if (count == 0) {
            if (Clock::now() >= deadline)
                return false;
            continue;
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno != EINTR)
                return true;
            continue;
        }
        if (exited >= 0 && (watched[1].revents & POLLIN)) {
            drain(fd, bytes);
            return true;
        }
    }
}

// Starts argv[0] with `output` as its standard output and error (and `input`, when given, as its
// input), in a process group of its own, so that ending a tool that ran past its limit ends what it
// started too; and bound to this process's life: a run killed midway leaves no tool behind that goes
// on changing or reading what the run left. Returns 0, or the error that kept the tool from starting.
int spawn(const std::vector<char*>& argv, int output, int input, pid_t& pid)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    FileDescriptor reportRead(report[0]);
    FileDescriptor reportWrite(report[1]);
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
        return errno;
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec: other threads may hold any lock.
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 ||
            (input >= 0 && ::dup2(input, STDIN_FILENO) < 0)) {
            const int error = errno;
            [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execve(argv.front(), argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    reportWrite.reset();
    int error = 0;
    ssize_t got;
    do {
        got = ::read(reportRead.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        reap(pid);
        return error;
    }
    return 0;
}

std::string timeoutText(const std::filesystem::path& path, milliseconds limit)
{
    const auto seconds = std::chrono::duration<double>(limit).count();
    char figure[32];
    std::snprintf(figure, sizeof figure, seconds >= 10 ? "%.0f" : "%.1f", seconds);
    return path.string() + ": did not finish within " + figure + " s and was ended";
}

} // namespace

milliseconds timeLimit()
{
    const long long value = limitOverride.load();
    return value >= 0 ? milliseconds{value} : std::chrono::duration_cast<milliseconds>(defaultTimeLimit);
}

void setTimeLimit(std::optional<milliseconds> limit)
{
    limitOverride.store(limit ? limit->count() : -1);
}

ToolResult runUndecoded(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                        milliseconds limit, int standardInput)
{
    int fds[2];
    // Close-on-exec so tools started at the same time by other threads never inherit this pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {std::nullopt, systemErrorText(errno, path)};
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);

    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    argvStorage.push_back(path.string());
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto deadline = limit == noTimeLimit ? Clock::time_point::max() : Clock::now() + limit;
    pid_t pid = 0;
    const int spawnError = spawn(argv, writeEnd.get(), standardInput, pid);
    writeEnd.reset();
    if (spawnError != 0)
        return {std::nullopt, systemErrorText(spawnError, path)};

    // Readable once the tool has exited; absent on kernels without pidfd (then only the pipe's end counts).
    FileDescriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::string bytes;
    if (!readUntilDone(readEnd.get(), exited.get(), deadline, bytes)) {
        const int status = endTool(pid);
        drain(readEnd.get(), bytes);
        if (!bytes.empty() && bytes.back() != '\n')
            bytes += '\n';
        bytes += timeoutText(path, limit);
        ToolResult result{status, std::move(bytes)};
        result.timedOut = true;
        return result;
    }
    readEnd.reset();
    auto status = limit == noTimeLimit ? std::optional<int>(reap(pid))
                                       : reapWithin(pid, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    if (!status) {
        const int ended = endTool(pid);
        ToolResult result{ended, bytes + (bytes.empty() || bytes.back() == '\n' ? "" : "\n") + timeoutText(path, limit)};
        result.timedOut = true;
        return result;
    }
    return {*status, std::move(bytes)};
}

ToolResult run(const std::filesystem::path& path, const std::vector<std::string>& arguments, milliseconds limit)
{
    ToolResult result = runUndecoded(path, arguments, limit);
    if (result.status)
        result.output = Utf8::decodeLossy(result.output);
    return result;
}

} // namespace ToolRunner

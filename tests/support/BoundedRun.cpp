/*
 * Runs work in a forked child and collects its text through a pipe until end of file or a
 * deadline, whichever comes first. The parent drains the pipe while it waits, so long output can't
 * stall the child, and reaps the child only after the loop. Text that arrived before a timeout is
 * kept.
 */
#include "support/BoundedRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

BoundedRun runBounded(int seconds, const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::close(fds[0]);
        int status = 0;
        std::string text;
        try {
            text = work();
        } catch (const std::exception& error) {
            text = error.what();
            status = 1;
        }
        writeAll(fds[1], text);
        ::_exit(status);
    }
    ::close(fds[1]);
    BoundedRun outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The negative pid reaches the whole process group; the second kill covers the moment
            // before the child has run setpgid.
            outcome.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd watch{fds[0], POLLIN, 0};
        // Waits at most a second per round, then works out the time left again: 2500 ms takes
        // rounds of about 1000, 1000 and 500.
        if (::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        outcome.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.finished = !outcome.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

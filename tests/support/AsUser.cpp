/*
 * Runs a piece of work in a forked child that has given up root, and carries its text back through
 * a pipe. The child writes the result or the error text and leaves with an exit code; the parent
 * reads to end of file, then reaps the child and turns the code into the finished flag. Reading
 * comes before waiting because a child with more text than the pipe holds would block in write and
 * never exit.
 */
#include "support/AsUser.h"

#include <cerrno>
#include <exception>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

[[noreturn]] void childBody(int fd, const std::function<std::string()>& work)
{
    const passwd* nobody = ::getpwnam("nobody");
    // The order matters: setgroups and setgid need root's rights, and setuid gives those up, so it
    // comes last.
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
        writeAll(fd, "could not drop to nobody");
        ::_exit(2);
    }
    try {
        writeAll(fd, work());
        ::_exit(0);
    } catch (const std::exception& error) {
        writeAll(fd, error.what());
    } catch (...) {
        writeAll(fd, "unknown exception");
    }
    ::_exit(1);
}

} // namespace

ChildOutcome runAsNobody(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        childBody(fds[1], work);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    // End of file arrives only once no write end is open, which is why the parent closes its own
    // copy first.
    outcome.text = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

void openForOthers(const fs::path& path)
{
    const fs::path temp = fs::temp_directory_path();
    for (fs::path cursor = path; !cursor.empty() && cursor != temp && cursor != cursor.root_path();
         cursor = cursor.parent_path()) {
        struct stat info {};
        // Bits are only added, so 0700 becomes 0755 and 01777 stays as it is.
        if (::stat(cursor.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            ::chmod(cursor.c_str(), (info.st_mode & 07777) | 0755);
    }
}

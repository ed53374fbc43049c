#include "platform/ToolRunner.h"

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ToolRunner {
namespace {

std::string readToEnd(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return bytes;
        }
    }
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

} // namespace

ToolResult runUndecoded(const std::filesystem::path& path, const std::vector<std::string>& arguments, int standardInput)
{
    int fds[2];
    // Close-on-exec so tools started at the same time by other threads never inherit this pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {std::nullopt, systemErrorText(errno, path)};
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    if (standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardInput, STDIN_FILENO);

    std::vector<std::string> argvStorage;
    argvStorage.reserve(arguments.size() + 1);
    argvStorage.push_back(path.string());
    argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argvStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, argvStorage.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    if (spawnError != 0)
        return {std::nullopt, systemErrorText(spawnError, path)};

    std::string bytes = readToEnd(readEnd.get());
    readEnd.reset();
    return {waitForExit(pid), std::move(bytes)};
}

ToolResult run(const std::filesystem::path& path, const std::vector<std::string>& arguments)
{
    ToolResult result = runUndecoded(path, arguments);
    if (result.status)
        result.output = Utf8::decodeLossy(result.output);
    return result;
}

} // namespace ToolRunner

/*
 * Walks the numbered folders of /proc and tests each process by its executable's path, then by the
 * script on its command line; the first hit ends the walk. A process that ends meanwhile, or whose
 * entries the caller may not read, yields empty texts and so counts as no match, as does a /proc
 * that cannot be opened.
 */
#include "change/RelaunchGuard.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <unistd.h>

namespace RelaunchGuard {
namespace {

bool numeric(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

std::string executableOf(const std::string& process)
{
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink((process + "/exe").c_str(), target, PATH_MAX);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::string commandLineOf(const std::string& process)
{
    const int fd = ::open((process + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    // The arguments are separated by NUL bytes, which scriptOf needs, so the text is appended by
    // length and not as a C string.
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The script an interpreter runs: the first argument after the program name that is no option.
std::string scriptOf(const std::string& commandLine)
{
    // In "python3", "-u", "/A.app/Contents/MacOS/run" the first NUL ends the program name, "-u" is
    // skipped and the path is returned.
    std::size_t at = commandLine.find('\0');
    while (at != std::string::npos && at + 1 < commandLine.size()) {
        const std::size_t end = commandLine.find('\0', at + 1);
        const std::string argument = commandLine.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        if (!argument.starts_with("-"))
            return argument;
        at = end;
    }
    return std::string();
}

bool directlyIn(const std::string& path, const std::string& folder)
{
    // `folder` ends with a slash, so the search from its end sees only further ones: "MacOS/run"
    // passes, "MacOS/sub/run" does not.
    return path.size() > folder.size() && path.starts_with(folder) &&
           path.find('/', folder.size()) == std::string::npos;
}

} // namespace

bool anyProcessIn(const std::string& pattern)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return false;
    const std::string scripts = pattern + "Contents/MacOS/";
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!numeric(entry->d_name))
            continue;
        const std::string process = std::string("/proc/") + entry->d_name;
        if (executableOf(process).starts_with(pattern) || directlyIn(scriptOf(commandLineOf(process)), scripts))
            return true;
    }
    return false;
}

} // namespace RelaunchGuard

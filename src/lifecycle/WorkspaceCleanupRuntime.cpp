#include "lifecycle/WorkspaceCleanupRuntime.h"

#include "lifecycle/DesktopWindows.h"
#include "platform/BundleExecutable.h"
#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/Unicode.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Read once: the kernel derives btime from the adjustable wall clock, so reading it anew could move
// the launch time of the same process by a second and make every identity check fail.
std::optional<long long> bootTime()
{
    static const std::optional<long long> seconds = [] () -> std::optional<long long> {
        std::ifstream stat("/proc/stat");
        std::string key;
        while (stat >> key) {
            if (key == "btime") {
                long long value = 0;
                if (stat >> value)
                    return value;
                return std::nullopt;
            }
            stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return std::nullopt;
    }();
    return seconds;
}

std::optional<std::string> readAt(int directory, const char* name)
{
    FileDescriptor file(::openat(directory, name, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            return bytes;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

std::optional<fs::path> executableAt(int directory)
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(directory, "exe", target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    // The kernel marks a replaced or removed executable; the process still runs from that path.
    static const std::string deleted = " (deleted)";
    struct stat info {};
    if (target.ends_with(deleted) && ::lstat(target.c_str(), &info) != 0)
        target.resize(target.size() - deleted.size());
    return fs::path(target);
}

struct StatFields {
    char state = '?';
    unsigned long long startTicks = 0;
};

// The fields after the command name, which may itself hold spaces and parentheses.
std::optional<StatFields> statAt(int directory)
{
    const auto text = readAt(directory, "stat");
    if (!text)
        return std::nullopt;
    const auto close = text->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text->substr(close + 1));
    StatFields result;
    std::string skipped;
    if (!(fields >> result.state))
        return std::nullopt;
    // Fields 4 to 21 lie between the state and the start time.
    for (int i = 4; i <= 21; ++i)
        if (!(fields >> skipped))
            return std::nullopt;
    if (!(fields >> result.startTicks))
        return std::nullopt;
    return result;
}

std::optional<CleanupProcess::TimePoint> launchTime(unsigned long long startTicks)
{
    const auto boot = bootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticksPerSecond <= 0)
        return std::nullopt;
    const auto sinceBoot = std::chrono::duration_cast<CleanupProcess::TimePoint::duration>(
        std::chrono::duration<double>(static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond)));
    return CleanupProcess::TimePoint(std::chrono::seconds(*boot)) + sinceBoot;
}

bool isBundleExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".app";
}

std::optional<fs::path> bundleHolding(const fs::path& executable)
{
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents" && isBundleExtension(bundle))
        return bundle;
    return std::nullopt;
}

// The script an interpreter runs: the first argument after the program name that is not an option
// (the kernel puts a script's path there, after the optional argument of its "#!" line). Only an
// absolute path counts; a relative one would depend on a working folder the script may have left.
std::optional<fs::path> scriptArgument(int directory)
{
    const auto commandLine = readAt(directory, "cmdline");
    if (!commandLine)
        return std::nullopt;
    std::size_t at = commandLine->find('\0');
    while (at != std::string::npos && at + 1 < commandLine->size()) {
        const std::size_t begin = at + 1;
        at = commandLine->find('\0', begin);
        const std::string argument = commandLine->substr(begin, at == std::string::npos ? std::string::npos : at - begin);
        if (argument.starts_with('-'))
            continue;
        if (!argument.starts_with('/'))
            return std::nullopt;
        return fs::path(argument);
    }
    return std::nullopt;
}

// Where the process's own program lives: its executable when that lies in a bundle; otherwise the
// script it interprets when that lies directly in a bundle's Contents/MacOS, so an application whose
// executable is a script is matched to its bundle like any other.
fs::path programOf(int directory, const fs::path& executable)
{
    if (bundleHolding(executable))
        return executable;
    const auto script = scriptArgument(directory);
    return script && bundleHolding(*script) ? *script : executable;
}

// Kernel threads, most of a listing, have no executable: one call tells them apart before their
// folder is opened. What is read afterwards comes through the folder, as if this was not asked.
bool hasExecutable(int proc, const char* pid)
{
    char target[1];
    return ::readlinkat(proc, (std::string(pid) + "/exe").c_str(), target, sizeof target) > 0;
}

// Reads through the open /proc/PID folder, so every field belongs to the same process.
std::optional<CleanupProcess> processAt(int directory, std::int32_t pid)
{
    const auto executable = executableAt(directory);
    if (!executable)
        return std::nullopt;
    const auto stat = statAt(directory);
    if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x')
        return std::nullopt;
    const fs::path program = programOf(directory, *executable);
    return CleanupProcess{pid, launchTime(stat->startTicks), bundleHolding(program), program, false};
}

FileDescriptor openProcess(std::int32_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    return FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<std::int32_t> pidFromName(const char* name)
{
    if (!name[0])
        return std::nullopt;
    long long value = 0;
    for (const char* c = name; *c; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool sameCanonical(const std::optional<fs::path>& a, const std::optional<fs::path>& b)
{
    if (!a || !b)
        return !a && !b;
    return Unicode::canonicallyEqual(PathPolicy::canonical(*a).string(), PathPolicy::canonical(*b).string());
}

bool sameLaunch(const CleanupProcess& current, const CleanupProcess& recorded)
{
    return current.launched == recorded.launched && sameCanonical(current.bundle, recorded.bundle)
        && sameCanonical(current.executable, recorded.executable);
}

// A process signalled through its /proc folder cannot be confused with a later one that reuses the
// identifier; kill is the fallback only where the kernel lacks that call.
void terminate(int processFolder, std::int32_t pid)
{
    if (::syscall(SYS_pidfd_send_signal, processFolder, SIGTERM, nullptr, 0) != 0 && errno == ENOSYS)
        ::kill(pid, SIGTERM);
}

class SpawnSettings {
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions_, "/");
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        // Nothing this program blocked or ignored may leak into the application.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The application outlives any wish of ours to wait for it; only its exit status is collected, so
// it leaves no zombie behind.
void collectExitLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void launch(const fs::path& bundle)
{
    const auto name = BundleExecutable::name(PathPolicy::bundleInfo(bundle));
    if (!name)
        throw osError(ENOEXEC, bundle);
    const fs::path executable = bundle / "Contents" / "MacOS" / *name;
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};

    SpawnSettings settings;
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(), argv, environ);
    if (error != 0)
        throw osError(error, executable);
    collectExitLater(pid);
}

} // namespace

std::optional<CleanupProcess> WorkspaceCleanupRuntime::process(std::int32_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const FileDescriptor folder = openProcess(pid);
    if (!folder.valid())
        return std::nullopt;
    return processAt(folder.get(), pid);
}

std::vector<CleanupProcess> WorkspaceCleanupRuntime::processes()
{
    std::vector<CleanupProcess> result;
    struct CloseDirectory {
        void operator()(DIR* directory) const { ::closedir(directory); }
    };
    std::unique_ptr<DIR, CloseDirectory> proc(::opendir("/proc"));
    if (!proc)
        return result;
    while (const dirent* entry = ::readdir(proc.get())) {
        const auto pid = pidFromName(entry->d_name);
        if (!pid || *pid <= 0 || !hasExecutable(::dirfd(proc.get()), entry->d_name))
            continue;
        const FileDescriptor folder(::openat(::dirfd(proc.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid())
            continue;
        if (auto record = processAt(folder.get(), *pid))
            result.push_back(std::move(*record));
    }
    return result;
}

void WorkspaceCleanupRuntime::requestQuit(const CleanupProcess& process)
{
    // Identifiers 0 and below name process groups or every process, never one application.
    if (process.pid <= 0 || process.pid == ::getpid())
        return;
    const FileDescriptor folder = openProcess(process.pid);
    if (!folder.valid())
        return;
    const auto current = processAt(folder.get(), process.pid);
    if (!current || !sameLaunch(*current, process))
        return;
    // A program with a window is asked through it and may ask its own questions; only one without
    // any window gets the termination signal.
    if (DesktopWindows::requestClose(process.pid).windows == 0)
        terminate(folder.get(), process.pid);
}

QCoro::Task<> WorkspaceCleanupRuntime::open(fs::path bundle, bool /*hidden*/)
{
    launch(bundle);
    co_return;
}

// A stand-in for pkexec, with its interface: `pkexec PROGRAM ARGUMENTS...` runs PROGRAM as root with
// a cleared environment (PATH the system's, PKEXEC_UID the caller's), standard input and output
// passed on, and ends with 127 when approval is not given. Installed setuid root by the tests. It
// approves without a dialog, and only the one program named in the file "approves" beside it; each
// call is appended to the file "calls" beside it as "uid=N PROGRAM ARGUMENTS..." on one line.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string folderOfSelf()
{
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    const std::string self = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    return self.substr(0, self.rfind('/'));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = folderOfSelf();
    std::string approved;
    std::getline(std::ifstream(folder + "/approves"), approved);
    if (argc < 2 || approved.empty() || approved != argv[1]) {
        std::fputs("Error executing command as another user: Not authorized\n", stderr);
        return 127;
    }
    const uid_t caller = ::getuid();
    {
        std::ofstream calls(folder + "/calls", std::ios::app);
        calls << "uid=" << caller;
        for (int i = 1; i < argc; ++i)
            calls << ' ' << argv[i];
        calls << '\n';
    }
    if (::setgid(0) != 0 || ::setuid(0) != 0) {
        std::perror("pkexec: setuid");
        return 127;
    }
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("PKEXEC_UID", std::to_string(caller).c_str(), 1);
    ::execv(argv[1], argv + 1);
    std::perror("pkexec: execv");
    return 127;
}

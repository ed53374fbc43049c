// A stand-in application. It reads its behaviour from Contents/Resources/fixture-mode of its bundle:
//   "quits"    (default) ends on SIGTERM, like an application that quits normally;
//   "stubborn" ignores SIGTERM and only counts it, like one waiting for a document to be saved.
// On SIGUSR2 it writes "reports=K terms=N" to Contents/Resources/report, counting every SIGTERM sent
// before that SIGUSR2, so a test can tell for certain whether a quit request reached it.
// Once its signals are set up it creates Contents/Resources/ready-<pid>; signals sent before that
// may end it. It ends by itself as soon as its bundle's Info.plist is gone (the test's folder was removed), or
// after ten minutes, so no test leaves it behind.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ownBundle()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    for (int i = 0; i < 3; ++i)
        path = path.substr(0, path.rfind('/'));
    return path;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string mode(const std::string& bundle)
{
    std::ifstream file(bundle + "/Contents/Resources/fixture-mode");
    std::string word;
    file >> word;
    return word.empty() ? "quits" : word;
}

void writeReport(const std::string& bundle, int reports, int terms)
{
    const std::string final = bundle + "/Contents/Resources/report";
    const std::string temporary = final + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "reports=" << reports << " terms=" << terms << "\n";
    }
    std::rename(temporary.c_str(), final.c_str());
}

bool takeTerm()
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    const timespec now {0, 0};
    return ::sigtimedwait(&term, nullptr, &now) == SIGTERM;
}

} // namespace

int main()
{
    const std::string bundle = ownBundle();
    const bool stubborn = mode(bundle) == "stubborn";

    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGUSR2);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);

    std::ofstream(bundle + "/Contents/Resources/ready-" + std::to_string(::getpid())).close();

    const std::time_t started = std::time(nullptr);
    int terms = 0;
    int reports = 0;
    const timespec interval {0, 100 * 1000 * 1000};
    for (;;) {
        const int signal = ::sigtimedwait(&watched, nullptr, &interval);
        if (signal == SIGTERM) {
            if (!stubborn)
                return 0;
            ++terms;
        } else if (signal == SIGUSR2) {
            // A SIGTERM sent before this SIGUSR2 is pending now at the latest.
            while (takeTerm()) {
                if (!stubborn)
                    return 0;
                ++terms;
            }
            writeReport(bundle, ++reports, terms);
        } else if (!exists(bundle + "/Contents/Info.plist") || std::time(nullptr) - started > 600) {
            return 0;
        }
    }
}

// parvela-scan [--json] [--stats] [--keep CODE]... [PATH ...]
// parvela-scan --help
// Scans bundles (PATH ending in .app) or folders searched like an Applications folder; with no
// PATH, the two Applications folders. Prints a table or one JSON record per line. Keeps the
// languages the system prefers, the ones saved in the program's settings and those of --keep.
#include "ScanPrinter.h"

#include "language/KeptLanguageSetting.h"
#include "language/ProgramSettings.h"

#include "scan/BundleScannerBatch.h"
#include "scan/BundleScannerCounters.h"
#include "scan/BundleScannerDiscovery.h"
#include "scan/ByteSource.h"
#include "scan/KeptLanguages.h"
#include "scan/PathPolicy.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

struct Arguments {
    bool json = false;
    bool stats = false;
    std::vector<std::string> keep;
    std::vector<fs::path> paths;
};

// The usage on standard output after --help (status 0), else after the problem on standard error (2).
int usage(const std::string& problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "parvela-scan: %s\n", problem.c_str());
    std::fputs("usage: parvela-scan [--json] [--stats] [--keep CODE]... [--] [PATH ...]\n"
               "       parvela-scan --help\n"
               "  PATH ending in .app: scan that bundle; any other PATH: scan the bundles below it.\n"
               "  Without PATH: scan /Applications and ~/Applications.\n"
               "  --json: one JSON object per bundle and line; --stats: counts and times on standard error.\n"
               "  --keep CODE: keep that language (all its regions) besides the saved and the system's.\n",
               problem.empty() ? stdout : stderr);
    return problem.empty() ? 0 : 2;
}

bool isBundlePath(const fs::path& path)
{
    // The name alone decides, compared without regard to ASCII case, so "Foo.APP" counts as a
    // bundle. The cast to unsigned char below is needed because std::tolower is undefined for
    // negative values other than EOF.
    std::string extension = PathPolicy::standardized(path).extension().string();
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".app";
}

// Empty when the argument can be used; otherwise why not.
std::string unreadable(const fs::path& path)
{
    // lstat looks at the entry itself, so a link with a missing target passes this check. A bundle
    // path is accepted at that point; a folder must also open below, which follows links and fails
    // for a plain file.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "cannot read " + path.string();
    if (isBundlePath(path))
        return "";
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return "cannot list " + path.string();
    ::closedir(folder);
    return "";
}

std::vector<fs::path> bundlesToScan(const Arguments& arguments)
{
    if (arguments.paths.empty())
        return BundleScanner::discoverApps(BundleScanner::discoveryRoots());
    std::vector<fs::path> bundles;
    for (const auto& path : arguments.paths) {
        if (isBundlePath(path)) {
            bundles.push_back(path);
        } else {
            auto found = BundleScanner::discoverApps({path});
            bundles.insert(bundles.end(), found.begin(), found.end());
        }
    }
    // Overlapping arguments meet here: if /A/X.app is given together with /A and the search finds
    // it again, insert().second is true only the first time. The standardized path is compared,
    // while the first spelling and the order are kept.
    std::vector<fs::path> unique;
    std::unordered_set<std::string> seen;
    for (auto& bundle : bundles)
        if (seen.insert(PathPolicy::standardized(bundle).string()).second)
            unique.push_back(std::move(bundle));
    return unique;
}

void printStats(std::size_t records, std::chrono::duration<double> wall)
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto& counters = BundleScanner::counters();
    // Goes to standard error so that --stats leaves the JSON lines on standard output parseable.
    std::fprintf(stderr,
                 "bundles: %zu\nitems walked: %llu\ncode binaries: %llu\nheader bytes read: %llu\n"
                 "tool processes started: %llu\nwall time: %.3f s\npeak memory: %.1f MB\n",
                 records, static_cast<unsigned long long>(counters.itemsWalked.load()),
                 static_cast<unsigned long long>(counters.codeBinaries.load()),
                 static_cast<unsigned long long>(FileByteSource::totalBytesRead()),
                 static_cast<unsigned long long>(counters.toolRuns.load()), wall.count(),
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    // --help ends the run at once, so later arguments are not checked. After "--" the inner loop
    // takes the rest as paths, even those starting with a dash, and uses up i, which ends this
    // loop too. A lone "-" counts as an unknown option.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json")
            arguments.json = true;
        else if (arg == "--stats")
            arguments.stats = true;
        else if (arg == "--help" || arg == "-h")
            return usage("");
        else if (arg == "--keep") {
            // The bounds test comes first, so no value is read past the last argument; a missing
            // value and an unusable one both give nullopt and are told apart when the message is
            // chosen.
            const auto code = i + 1 < argc ? KeptLanguages::entry(argv[i + 1]) : std::nullopt;
            if (!code)
                return usage(i + 1 < argc ? "not a language code: " + std::string(argv[i + 1]) : "--keep needs a language code");
            arguments.keep.push_back(*code);
            ++i;
        } else if (arg == "--")
            for (++i; i < argc; ++i)
                arguments.paths.emplace_back(argv[i]);
        else if (arg.starts_with("-"))
            return usage("unknown option " + arg);
        else
            arguments.paths.emplace_back(arg);
    }
    for (auto& path : arguments.paths) {
        // Checked before the path is made absolute, so the message shows it as typed. One unusable
        // path ends the run with status 2 before a bundle is scanned.
        if (const std::string problem = unreadable(path); !problem.empty())
            return usage(problem);
        // Bundles are admitted only by absolute path; a relative argument means the working folder.
        std::error_code error;
        if (auto absolute = fs::absolute(path, error); !error)
            path = std::move(absolute);
    }

    ProgramSettings::use();
    // The saved codes and those from --keep are joined, and the resulting set is put in use before
    // scanAll() starts.
    std::vector<std::string> kept = KeptLanguageSetting::saved();
    kept.insert(kept.end(), arguments.keep.begin(), arguments.keep.end());
    KeptLanguages::use(KeptLanguages::forUser(kept));

    // Taken before discovery, so the wall time covers searching, scanning and printing.
    const auto start = std::chrono::steady_clock::now();
    // Progress overwrites itself with a carriage return and an erase-line sequence; in a
    // redirected log those bytes would be clutter, so it needs a terminal.
    const bool showProgress = ::isatty(STDERR_FILENO);
    const auto bundles = bundlesToScan(arguments);
    const auto records = BundleScanner::scanAll(bundles, [&](std::size_t done, std::size_t total, const std::string& name) {
        if (showProgress)
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, total, name.c_str());
    });
    if (showProgress && !records.empty())
        std::fputs("\r\033[K", stderr);

    if (arguments.json)
        for (const auto& record : records)
            std::printf("%s\n", ScanPrinter::json(record).c_str());
    else
        std::fputs(ScanPrinter::table(records).c_str(), stdout);
    // Flushed before the statistics, because standard output may be buffered and the two streams
    // could otherwise appear out of order on a shared terminal.
    std::fflush(stdout);
    if (arguments.stats)
        printStats(records.size(), std::chrono::steady_clock::now() - start);
    return 0;
}

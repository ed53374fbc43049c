// The backup and the whole cleanup, timed for bench/backup.sh, which measures the reference
// commands in the same run:
//   backup-bench backup BUNDLE ROOT   one backup (BundleBackup::make) → "<seconds> <cloned 0|1>"
//   backup-bench cleanup FOLDER ROOT  every bundle in FOLDER cleaned as the cleanup run does it (size
//                                     before, clean with backup, languages and architecture, one
//                                     finish, signature check, size after, rescan) → "<seconds>"
#include "clean/BundleBackup.h"
#include "clean/BundleCleaner.h"
#include "clean/TrimStorage.h"
#include "platform/SideBySide.h"
#include "platform/SystemTools.h"
#include "scan/AppScan.h"
#include "scan/BundleScanner.h"
#include "scan/HostArchitecture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the cleanup's time goes, printed to standard error so the script's figures stay on one line.
class Phases {
public:
    template <typename Step>
    void time(const std::string& phase, Step&& step)
    {
        const auto start = Clock::now();
        step();
        auto found = std::find_if(spent_.begin(), spent_.end(), [&](const auto& entry) { return entry.first == phase; });
        if (found == spent_.end())
            found = spent_.insert(spent_.end(), {phase, 0.0});
        found->second += secondsSince(start);
    }
    void print() const
    {
        for (const auto& [phase, seconds] : spent_)
            std::fprintf(stderr, "  %-30s %8.3f s\n", phase.c_str(), seconds);
    }

private:
    std::vector<std::pair<std::string, double>> spent_;
};

int backup(const fs::path& bundle, const fs::path& root)
{
    const auto start = Clock::now();
    const BundleBackup::Made made = BundleBackup::make(bundle, bundle.stem().string(), root, true);
    std::printf("%.4f %d\n", secondsSince(start), made.cloned ? 1 : 0);
    return 0;
}

std::vector<fs::path> bundlesIn(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().extension() == ".app") {
            found.push_back(it->path());
            it.disable_recursion_pending();
        }
    }
    return found;
}

int cleanup(const fs::path& folder, const fs::path& root)
{
    const std::vector<fs::path> bundles = bundlesIn(folder);
    const std::vector<AppScan> scans = BundleScanner::scanAll(bundles, [](std::size_t, std::size_t, const std::string&) {});
    const std::string host = HostArchitecture::current();

    const auto start = Clock::now();
    Phases phases;
    std::vector<std::string> commands;
    std::vector<BundleCleaner::ArchitectureCheck> architectureChecks;
    std::vector<fs::path> localeChecks;
    std::vector<fs::path> cleaned;
    for (const AppScan& scan : scans) {
        if (!scan.issues.empty() || (!scan.hasRemovableLanguages() && !scan.universal()))
            continue;
        phases.time("size before", [&] { TrimStorage::measure(scan.url); });
        const std::optional<std::string> removeArch =
            scan.universal() ? std::optional(AppScan::architectureToRemove(host)) : std::nullopt;
        try {
            phases.time("clean (backup, thin, remove)", [&] {
                BundleCleaner::clean(scan, removeArch, true, true, root, true, commands, architectureChecks, localeChecks);
            });
            cleaned.push_back(scan.url);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", scan.url.c_str(), error.what());
        }
    }
    phases.time("finish", [&] { BundleCleaner::finish(commands, architectureChecks, localeChecks, true, cleaned); });
    // Checked four at once, as the cleanup run does.
    std::atomic<int> invalid = 0;
    phases.time("signature check", [&] {
        SideBySide::run(cleaned.size(), [](std::size_t) { return true; },
                        [&](std::size_t index) { invalid += BundleCleaner::verifySignature(cleaned[index]) ? 0 : 1; }, 4);
    });
    for (const fs::path& bundle : cleaned)
        phases.time("size after", [&] { TrimStorage::measure(bundle); });
    phases.time("rescan", [&] { BundleScanner::scanAll(cleaned, [](std::size_t, std::size_t, const std::string&) {}); });
    std::printf("%.4f %zu %d\n", secondsSince(start), cleaned.size(), invalid.load());
    phases.print();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    SystemTools::setOverride("lipo", fs::path(PARVELA_HELPERS_DIR) / "lipo");
    SystemTools::setOverride("codesign", fs::path(PARVELA_HELPERS_DIR) / "codesign");
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "backup")
            return backup(args[1], args[2]);
        if (args.size() == 3 && args[0] == "cleanup")
            return cleanup(args[1], args[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "backup-bench: %s\n", error.what());
        return 1;
    }
    std::fputs("usage: backup-bench backup BUNDLE ROOT | cleanup FOLDER ROOT\n", stderr);
    return 2;
}

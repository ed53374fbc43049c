// The backup and the whole cleanup, timed for bench/backup.sh, which measures the reference
// commands in the same run:
//   backup-bench backup BUNDLE ROOT   one backup (BundleBackup::make) → "<seconds> <cloned 0|1>"
//   backup-bench cleanup FOLDER ROOT  every bundle in FOLDER with something to remove cleaned by the
//                                     cleanup run itself (languages and architecture, backups under
//                                     ROOT, nothing quit) → "<seconds> <cleaned> <invalid signatures>"
#include "clean/BundleBackup.h"
#include "lifecycle/CleanupRun.h"
#include "platform/SystemTools.h"
#include "platform/ToolRunner.h"
#include "scan/AppScan.h"
#include "scan/BundleScannerBatch.h"

#include <QCoreApplication>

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
    std::vector<CleanupRun::Job> jobs;
    for (const AppScan& scan : BundleScanner::scanAll(bundles, [](std::size_t, std::size_t, const std::string&) {}))
        if (scan.issues.empty() && (scan.hasRemovableLanguages() || scan.universal()))
            jobs.push_back({scan, true, true});

    CleanupRun::Options options;
    options.english = true;
    options.backupRoot = root;
    fs::create_directories(root);
    options.journal = root / "cleanup-journal";
    options.quitRunning = false;
    // As root every change is made directly; a queued command would run as the administrator step does.
    options.scriptRunner = [](const std::string& script) { return ToolRunner::run("/bin/sh", {"-c", script}); };

    const auto start = Clock::now();
    double seconds = 0;
    int cleaned = 0, invalid = 0;
    CleanupRun::Callbacks callbacks;
    callbacks.finished = [&](CleanupRun::Outcome outcome) {
        seconds = secondsSince(start);
        for (const auto& result : outcome.results) {
            cleaned += result.outcome == TrimResult::Outcome::success ? 1 : 0;
            invalid += outcome.verified.contains(result.path) ? 0 : 1;
            if (result.outcome != TrimResult::Outcome::success)
                std::fprintf(stderr, "%s: %s\n", result.path.c_str(), result.note.c_str());
        }
        if (outcome.error)
            std::fprintf(stderr, "%s\n", outcome.error->c_str());
        QCoreApplication::exit(0);
    };
    CleanupRun::start(std::move(jobs), std::move(options), std::move(callbacks));
    QCoreApplication::exec();
    std::printf("%.4f %d %d\n", seconds, cleaned, invalid);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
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

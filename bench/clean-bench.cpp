// Speed of the cleaner's two heavy steps, each against the reference command in the same run:
//   thinning 20 Universal binaries of 40 MB with the lipo stand-in  vs  cp of the same files
//   TrimStorage::measure of a 300 000-file Applications folder      vs  du -sb of it
// Usage: clean-bench [WORK_FOLDER]   (default: a fresh folder under /tmp, removed afterwards)
#include "platform/ToolRunner.h"
#include "clean/TrimStorage.h"
#include "scan/MachOHeader.h"
#include "support/BundleBuilder.h"
#include "support/MachOBuilder.h"
#include "support/SampleApps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// With two 20 MB slices in each of the 20 files, the inputs take 800 MB, the thinned outputs 400
// MB and the copies 800 MB, so the work folder needs about 2 GB free during the thinning step.
constexpr int binaries = 20;
// The printed result says "40 MB" as fixed text, so a change here must be carried over to that
// message.
constexpr std::size_t sliceSize = 20'000'000; // two slices: 40 MB per Universal binary
// Keep this odd: the median is read from the single middle element of the sorted times.
constexpr int rounds = 3;

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Runs the work `rounds` times and returns the middle time, so one slow round does not shift the
// result: 0.9, 0.5 and 0.6 s sort to 0.5, 0.6, 0.9, and index 3 / 2 = 1 gives 0.6 s.
template <typename Work>
double median(Work work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        work();
        times.push_back(seconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[rounds / 2];
}

void run(const fs::path& tool, const std::vector<std::string>& arguments)
{
    // A failed command must end the benchmark, because a tool that gives up early would otherwise
    // be recorded as a fast one.
    const ToolResult result = ToolRunner::run(tool, arguments);
    if (!result.succeeded())
        throw std::runtime_error(tool.string() + " failed: " + result.output);
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Pads a small Mach-O image with filler to exactly sliceSize bytes. The subtraction is unsigned,
// so the image from the builder must not be larger than sliceSize.
std::string thinImage(std::uint32_t type, std::uint32_t subtype, std::uint32_t seed)
{
    std::string image = MachOBuilder::thin(type, subtype, 64);
    image += fillerBytes(sliceSize - image.size(), seed);
    return image;
}

void thinningBenchmark(const fs::path& work)
{
    const fs::path folder = work / "binaries";
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < binaries; ++i) {
        const fs::path file = folder / ("Universal-" + std::to_string(i));
        // The seeds differ for every slice of every file (1 and 2 for the first file, 3 and 4 for
        // the second), so no two slices get their filler from the same seed.
        writeBytes(file, MachOBuilder::universal({thinImage(MachOHeader::cpuTypeX86_64, 3, 2 * i + 1),
                                                 thinImage(MachOHeader::cpuTypeArm64, 0, 2 * i + 2)}));
        files.push_back(file);
    }
    const fs::path lipo = fs::path(PARVELA_HELPERS_DIR) / "lipo";
    // One process is started per file, one after the other, just as copyAll does, so both sides of
    // the ratio carry the same number of process starts.
    auto thinAll = [&] {
        for (const auto& file : files)
            run(lipo, {file.string(), "-remove", "arm64", "-output", file.string() + ".thin"});
    };
    auto copyAll = [&] {
        for (const auto& file : files)
            run("/bin/cp", {file.string(), file.string() + ".copy"});
    };
    // These untimed runs also leave the .thin and .copy files in place, so every timed round meets
    // existing outputs and none of them is a special first round.
    thinAll(); // warm the page cache for both
    copyAll();
    const double thinning = median(thinAll);
    const double copying = median(copyAll);
    std::printf("thinning %d x 40 MB: lipo %.3f s, cp %.3f s, ratio %.2f (goal <= 1.50)\n", binaries, thinning,
                copying, thinning / copying);
    // Gives the space back before the next benchmark generates its 300 000 files.
    fs::remove_all(folder);
}

void measureBenchmark(const fs::path& work)
{
    const fs::path folder = work / "Applications";
    SampleApps::Options options;
    options.apps = 100;
    options.files = 300'000;
    const auto summary = SampleApps::generate(folder, options);
    // Bundles are found by a plain walk that stops at each .app, so only measure walks their insides.
    std::vector<fs::path> bundles;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().extension() == ".app") {
            bundles.push_back(it->path());
            // Without this, an .app nested inside a bundle would be listed as well and its files
            // measured twice.
            it.disable_recursion_pending();
        }
    // The measured sizes are dropped because only the time counts. This loop runs inside the
    // process, while the du side includes starting one process and walks the whole folder in one
    // go.
    auto measureBundles = [&] {
        for (const auto& bundle : bundles)
            TrimStorage::measure(bundle);
    };
    auto du = [&] { run("/usr/bin/du", {"-sb", folder.string()}); };
    measureBundles();
    du();
    const double measuring = median(measureBundles);
    const double reference = median(du);
    std::printf("measure %zu files in %zu apps: TrimStorage %.3f s, du -sb %.3f s, ratio %.2f (goal <= 1.20)\n",
                summary.files, bundles.size(), measuring, reference, measuring / reference);
}

} // namespace

int main(int argc, char** argv)
{
    // Only a folder the benchmark chose itself is deleted at the end; one named on the command
    // line stays, including the generated Applications folder.
    const bool own = argc < 2;
    // The process id keeps simultaneous runs apart. The base folder comes from
    // temp_directory_path, which follows TMPDIR where that is set.
    fs::path work = own ? fs::temp_directory_path() / ("parvela-clean-bench-" + std::to_string(::getpid())) : fs::path(argv[1]);
    try {
        fs::create_directories(work);
        thinningBenchmark(work);
        measureBenchmark(work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "clean-bench: %s\n", error.what());
        // The return below skips the removal at the end of main, so the failure path has to do its
        // own.
        if (own)
            fs::remove_all(work);
        return 1;
    }
    if (own)
        fs::remove_all(work);
    return 0;
}

/*
 * Scans a list of bundles on up to two threads that share one batch state. Each worker claims the
 * next index under the lock, scans without it and stores the record in the slot of that index, so
 * results keep the input order whichever scan ends first. The caller waits for all workers and
 * then collects the slots.
 */
#include "scan/BundleScannerBatch.h"

#include "platform/Errors.h"
#include "scan/BundleScanner.h"
#include "scan/PathPolicy.h"
#include "scan/ScanBatchState.h"

#include <algorithm>
#include <thread>

namespace fs = std::filesystem;

namespace BundleScanner {
namespace {

void finish(ScanBatchState& state, std::size_t index, AppScan record, const Progress& progress)
{
    // The lock also covers the progress call, which keeps calls single and counts rising. The
    // callback runs on a worker thread, and a slow one holds up the other worker.
    std::lock_guard guard(state.lock);
    // Copied first, because the record is moved away before its name is reported.
    const std::string name = record.name;
    state.results[index] = std::move(record);
    ++state.completed;
    if (progress)
        progress(state.completed, state.results.size(), name);
}

// A scan that fails unexpectedly (out of memory, say) still yields its bundle's record, with the
// failure as its issue, so a worker never dies and every slot is filled.
AppScan scanGuarded(const fs::path& url, const std::function<AppScan(const fs::path&)>& scanOne)
{
    try {
        return scanOne(url);
    } catch (const std::exception& error) {
        return AppScan{.url = url,
                       .name = PathPolicy::standardized(url).stem().string(),
                       .protectedLanguages = {"de", "en", "base"},
                       .issues = {ScanIssue(url.string(), localizedDescription(error))}};
    }
}

void work(ScanBatchState& state, const std::vector<fs::path>& urls, const Progress& progress,
          const std::function<AppScan(const fs::path&)>& scanOne)
{
    std::unique_lock guard(state.lock);
    while (state.next < urls.size()) {
        const std::size_t index = state.next++;
        // Released for the long scan so the other worker can claim an index, and because finish
        // takes the same lock.
        guard.unlock();
        finish(state, index, scanGuarded(urls[index], scanOne), progress);
        guard.lock();
    }
}

} // namespace

std::vector<AppScan> scanAll(const std::vector<fs::path>& urls, const Progress& progress)
{
    return scanAll(urls, progress, [](const fs::path& url) { return scanWithPool(url); });
}

std::vector<AppScan> scanAll(const std::vector<fs::path>& urls, const Progress& progress,
                             const std::function<AppScan(const fs::path&)>& scanOne)
{
    if (urls.empty())
        return {};
    ScanBatchState state(urls.size());
    // A single URL gets a single worker.
    const std::size_t workers = std::min<std::size_t>(urls.size(), 2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers; ++i)
        threads.emplace_back(work, std::ref(state), std::cref(urls), std::cref(progress), std::cref(scanOne));
    // The workers hold references to locals and to the caller's arguments, so all must end before
    // this returns.
    for (auto& thread : threads)
        thread.join();

    std::lock_guard guard(state.lock);
    std::vector<AppScan> records;
    records.reserve(urls.size());
    for (auto& slot : state.results)
        if (slot)
            records.push_back(std::move(*slot));
    return records;
}

} // namespace BundleScanner

/*
 * Exercises scanAll, which turns a list of bundle paths into records and reports progress along
 * the way. One test scans a real bundle; the others pass their own scan function, so that timing
 * and failures can be controlled. Together they pin down that results keep the input order even
 * when scans finish out of order, that progress counts up without gaps, and that a failing scan
 * still yields a record.
 */
#include "scan/BundleScannerBatch.h"
#include "support/BundleBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace fs = std::filesystem;
using namespace BundleScanner;

namespace {

AppScan namedRecord(const fs::path& url)
{
    return AppScan{.url = url, .name = url.stem().string(), .protectedLanguages = {"de", "en", "base"}};
}

// Collects progress calls under a lock, since they may arrive from several threads. The function
// it hands out keeps a pointer to the log, so the log must outlive the scan.
struct ProgressLog {
    std::mutex lock;
    std::vector<std::tuple<std::size_t, std::size_t, std::string>> calls;
    Progress function()
    {
        return [this](std::size_t completed, std::size_t total, const std::string& name) {
            std::lock_guard guard(lock);
            calls.emplace_back(completed, total, name);
        };
    }
};

} // namespace

TEST(ScanAll, EmptyListNeverReportsProgress)
{
    ProgressLog log;
    EXPECT_TRUE(scanAll({}, log.function()).empty());
    EXPECT_TRUE(log.calls.empty());
}

TEST(ScanAll, OneRealBundleReportsOnce)
{
    TempDir dir;
    BundleBuilder::app(dir / "Solo.app", "Solo", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    ProgressLog log;
    const auto records = scanAll({dir / "Solo.app"}, log.function());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "Solo");
    EXPECT_EQ(records[0].mainArchitectures, (ArchitectureSet{"arm64", "x86_64"}));
    EXPECT_EQ(log.calls, (decltype(log.calls){{1, 1, "Solo"}}));
}

TEST(ScanAll, KeepsInputOrderWhenBundlesFinishOutOfOrder)
{
    std::vector<fs::path> urls;
    for (int i = 0; i < 5; ++i)
        urls.push_back("/Apps/App" + std::to_string(i) + ".app");

    std::mutex gateLock;
    std::condition_variable gate;
    bool secondDone = false;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    ProgressLog log;
    const Progress record = log.function();
    const Progress progress = [&](std::size_t completed, std::size_t total, const std::string& name) {
        record(completed, total, name);
        // Opens the gate only after App1's report was recorded, so App0 cannot be reported first.
        // If the bundles were scanned strictly one after another, App0 would wait here for ever
        // and the test would hang.
        if (name == "App1") {
            std::lock_guard guard(gateLock);
            secondDone = true;
            gate.notify_all();
        }
    };
    const auto scanOne = [&](const fs::path& url) {
        const int now = ++running;
        int seen = mostRunning.load();
        // Raises the recorded maximum without a lock. When another thread got in between, the
        // failed exchange loads the current value into seen and the comparison is made again; if
        // seen is then 2 and now is 2, the loop ends without a write.
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
        if (url.stem() == "App0") {
            // The first bundle finishes only after the second one did.
            std::unique_lock guard(gateLock);
            gate.wait(guard, [&] { return secondDone; });
        }
        --running;
        return namedRecord(url);
    };

    const auto records = scanAll(urls, progress, scanOne);
    ASSERT_EQ(records.size(), 5u);
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].url, urls[i]);
    ASSERT_EQ(log.calls.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::get<0>(log.calls[i]), i + 1);
        EXPECT_EQ(std::get<1>(log.calls[i]), 5u);
    }
    // App0 holds one of the two places until App1 has been reported, so App1 has to come first.
    EXPECT_EQ(std::get<2>(log.calls[0]), "App1");
    const auto reportedAt = [&](const std::string& name) {
        return std::find_if(log.calls.begin(), log.calls.end(), [&](const auto& call) { return std::get<2>(call) == name; })
            - log.calls.begin();
    };
    EXPECT_GT(reportedAt("App0"), reportedAt("App1")) << "App0 finished after App1";
    EXPECT_LE(mostRunning.load(), 2);
}

TEST(ScanAll, ScansARepeatedPathTwiceAndSurvivesAFailingScan)
{
    std::atomic<int> scans{0};
    const auto scanOne = [&](const fs::path& url) {
        ++scans;
        if (url.stem() == "Broken")
            throw std::runtime_error("simulated failure");
        return namedRecord(url);
    };
    const std::vector<fs::path> urls{"/A/Same.app", "/A/Broken.app", "/A/Same.app"};
    const auto records = scanAll(urls, {}, scanOne);
    EXPECT_EQ(scans.load(), 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].url, records[2].url);
    // Records of one path must still be told apart, so the identifier belongs to the scan and not
    // to the path.
    EXPECT_NE(records[0].id, records[2].id);
    ASSERT_EQ(records[1].issues.size(), 1u);
    EXPECT_EQ(records[1].issues[0].path, "/A/Broken.app");
    EXPECT_EQ(records[1].issues[0].message, "simulated failure");
    EXPECT_EQ(records[1].name, "Broken");
}

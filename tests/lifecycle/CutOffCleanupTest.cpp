// A cleanup cut off at its worst moment: the power lost just as the first change of an app begins.
// The cleanup runs on an ext4 image (a file system that writes the data of new files late); the image
// is copied at that moment without a sync, then mounted as the next start would find the disk.
#include "clean/BundleBackup.h"
#include "lifecycle/CleanupAppLifecycle.h"
#include "lifecycle/CleanupJournal.h"
#include "lifecycle/CleanupRun.h"
#include "scan/BundleScanner.h"
#include "support/BundleBuilder.h"
#include "support/EventLoopWait.h"
#include "support/HostileBundles.h"
#include "support/ReflinkVolume.h"
#include "support/TempDir.h"

#include "FakeCleanupRuntime.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Many small files: each is written late by the file system, and each must be whole in the backup.
fs::path manyFilesApp(const fs::path& folder)
{
    BundleBuilder app = BundleBuilder::app(folder / "Many.app", "Many", fillerBytes(5000, 7));
    for (int i = 0; i < 400; ++i)
        app.file("Contents/Resources/part-" + std::to_string(i) + ".dat", fillerBytes(3000 + i, i + 11));
    app.lproj("Contents/Resources", "fr", {20'000, 9'000}).lproj("Contents/Resources", "ja", {7'000});
    return app.path();
}

std::vector<fs::path> listedBackups(const fs::path& root)
{
    std::vector<fs::path> listed;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error))
        if (fs::exists(entry.path() / BundleBackup::manifestName))
            listed.push_back(entry.path());
    return listed;
}

} // namespace

TEST(CutOffCleanupTest, APowerCutAsTheFirstChangeBeginsLeavesEveryListedBackupWhole)
{
    ReflinkVolume volume(std::uint64_t{96} << 20, ReflinkVolume::Format::ext4);
    if (!volume.mounted())
        GTEST_SKIP() << volume.unavailable();
    TempDir dir;
    const fs::path app = manyFilesApp(volume / "Applications");
    const fs::path backups = volume / "Backups";
    ::sync(); // the app was installed long ago
    const HostileBundles::Snapshot original = HostileBundles::snapshot(app);
    const fs::path image = dir / "cut.img";

    // The first look at the running apps after the backup's manifest exists is the check right
    // before the first change: the image is copied there, while the run waits for the answer.
    auto runtime = std::make_shared<FakeCleanupRuntime>();
    runtime->onListing = [&](FakeCleanupRuntime&) {
        if (!fs::exists(image) && !listedBackups(backups).empty())
            volume.copyImage(image);
    };
    CleanupRun::Options options;
    options.english = true;
    options.backupRoot = backups;
    options.journal = volume / "data/journals";
    options.quitRunning = false;
    options.makeCoordinator = [runtime](bool english) { return std::make_unique<CleanupAppLifecycle>(runtime, english); };
    std::optional<CleanupRun::Outcome> outcome;
    CleanupRun::start({{BundleScanner::scanWithPool(app), true, false}}, options,
                      {{}, [&](CleanupRun::Outcome finished) { outcome = std::move(finished); }});
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 120s));
    ASSERT_FALSE(fs::exists(app / "Contents/Resources/fr.lproj")) << "the run did change the app";
    ASSERT_TRUE(fs::exists(image)) << "the run never reached its first change";

    ReflinkVolume afterCut(image, ReflinkVolume::Format::ext4);
    ASSERT_TRUE(afterCut.mounted()) << afterCut.unavailable();
    const std::vector<fs::path> listed = listedBackups(afterCut / "Backups");
    ASSERT_EQ(listed.size(), 1u) << "the backup is listed once its app may change";
    EXPECT_EQ(HostileBundles::differences(original, HostileBundles::snapshot(listed.front() / "Many.app")),
              std::vector<std::string>{})
        << "every file of the listed backup is whole";
    const auto left = CleanupJournal::leftovers(afterCut / "data/journals");
    ASSERT_TRUE(left) << "the journal on the disk tells of the cut-off run";
    ASSERT_EQ(left->backups.size(), 1u) << "and names the backup";
    EXPECT_EQ(left->backups.front().filename(), listed.front().filename());
}

// Folder chains deeper than any path name: the scan must report them, not crash on them, also on
// the scan's worker threads.
#include "scan/BundleScannerBatch.h"
#include "scan/BundleScannerInventory.h"
#include "support/HostileBundles.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <climits>

namespace fs = std::filesystem;

TEST(DeepTreeTest, AChainOfTwentyThousandFoldersBecomesAnIssueOnEveryWorker)
{
    TempDir dir;
    BundleBuilder app = BundleBuilder::app(dir / "Deep.app", "App", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    app.lproj("Contents/Resources", "fr", {100});
    HostileBundles::deepChain(app / "Contents/Resources/deep", 20'000);

    const auto records = BundleScanner::scanAll({app.path(), app.path()}, {});
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        ASSERT_EQ(record.issues.size(), 1u);
        const auto& issue = record.issues.front();
        EXPECT_GE(issue.path.size(), static_cast<std::size_t>(PATH_MAX));
        EXPECT_EQ(issue.path.rfind((app / "Contents/Resources/deep/d/d/d").string(), 0), 0u);
        EXPECT_EQ(issue.message, issue.path + ": File name too long");
        EXPECT_EQ(record.languageBytes, 100); // the walk went on after the chain
    }
    EXPECT_EQ(BundleScanner::localeDirectories(app / "Contents"), std::vector<fs::path>{app / "Contents/Resources/fr.lproj"});
    HostileBundles::removeTree(dir.path());
}

/*
 * Checks the figures of a cleanup report and the English and German notices built from sizes.
 * `record` and `result` make scan records and outcomes by hand, so no app is scanned or cleaned.
 * The report tests cover counting, summing and missing measurements; the notice tests then cover
 * how one size is worded, which records count towards the possible savings, and the complete
 * message texts. The texts are compared whole, so a change of wording has to be made here too.
 */
#include "clean/StorageSavingsNotice.h"
#include "clean/TrimReport.h"
#include "scan/HostArchitecture.h"

#include <gtest/gtest.h>

using StorageSavingsNotice::cleanupMessage;
using StorageSavingsNotice::megabytes;
using StorageSavingsNotice::potential;
using Outcome = TrimResult::Outcome;

namespace {

// `universal` sets the architecture lists and the flag together, but not the byte counts. A test
// can therefore build a record with thinning bytes and no Universal binary, which `potential` has
// to leave out.
AppScan record(const std::string& path, std::int64_t languageBytes, std::int64_t thinningBytes, bool universal,
               std::vector<ScanIssue> issues = {})
{
    const ArchitectureSet both = {"arm64", "x86_64"};
    const ArchitectureSet host = {HostArchitecture::current()};
    const ArchitectureSet archs = universal ? both : host;
    return AppScan{.url = path,
                   .name = "App",
                   .architectures = archs,
                   .mainArchitectures = archs,
                   .binaryArchitectures = {{path + "/Contents/MacOS/App", archs}},
                   .protectedLanguages = {"de", "en", "base"},
                   .hasUniversalBinary = universal,
                   .languages = {"fr"},
                   .thinningBytes = thinningBytes,
                   .languageBytes = languageBytes,
                   .issues = std::move(issues)};
}

// An empty `removed` stands for an app that could not be measured, which differs from a measured
// 0.
TrimResult result(Outcome outcome, std::optional<std::int64_t> removed)
{
    return TrimResult{"/Applications/A.app", "A", outcome, "", removed};
}

} // namespace

TEST(TrimReport, CountsOutcomesAndSumsMeasuredReductions)
{
    TrimReport report{{result(Outcome::success, 1000), result(Outcome::failed, std::nullopt), result(Outcome::skipped, 0)},
                      false};
    EXPECT_EQ(report.successes(), 1);
    EXPECT_EQ(report.failures(), 1);
    EXPECT_EQ(report.skipped(), 1);
    EXPECT_EQ(report.measuredReduction(), 1000);
    EXPECT_TRUE(report.incompleteMeasurement());

    // Takes out the failed entry at index 1, the only one without a measurement. The skipped entry
    // with 0 bytes does not make the sum incomplete.
    report.results.erase(report.results.begin() + 1);
    EXPECT_FALSE(report.incompleteMeasurement());

    // A skipped app without a measurement is no gap in the sum, unlike the failed one above.
    const TrimReport onlySkipped{{result(Outcome::skipped, std::nullopt)}, true};
    EXPECT_FALSE(onlySkipped.incompleteMeasurement());
    EXPECT_EQ(onlySkipped.measuredReduction(), 0);
}

TEST(TrimReport, AHugeSumStaysAtTheLimitInsteadOfWrapping)
{
    // Adding 5 to this value would overflow a signed integer, which C++ leaves undefined, so the
    // sum has to be limited before the addition.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const TrimReport report{{result(Outcome::success, max), result(Outcome::success, 5)}, false};
    EXPECT_EQ(report.measuredReduction(), max);
}

// The notices word a size as the window's report and estimate do, so one run reads the same in both.
TEST(StorageSavingsNotice, SizesReadAsEverywhereElseInBothLanguages)
{
    struct Case {
        std::int64_t bytes;
        std::string english;
        std::string german;
    };
    // Units are decimal, with at most two decimals: 12'345'678 / 1'000'000 = 12.345678 reads as
    // 12.35, and 2.5 GB gets no trailing zero. German takes a decimal comma and no plural for
    // Byte. A negative size reads as 0.
    const std::vector<Case> cases = {
        {0, "0 bytes", "0 Byte"},
        {1, "1 byte", "1 Byte"},
        {999, "999 bytes", "999 Byte"},
        {495'000, "495 KB", "495 KB"},
        {1'234'567, "1.23 MB", "1,23 MB"},
        {1'970'000, "1.97 MB", "1,97 MB"},
        {12'345'678, "12.35 MB", "12,35 MB"},
        {2'500'000'000, "2.5 GB", "2,5 GB"},
        {-5, "0 bytes", "0 Byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(megabytes(c.bytes, true), c.english) << c.bytes;
        EXPECT_EQ(megabytes(c.bytes, false), c.german) << c.bytes;
    }
}

TEST(StorageSavingsNotice, PotentialLeavesOutIgnoredAndIneligibleRecords)
{
    // With Ignored.app ignored, Lang gives 5'000'000 and Both 1'000 + 20'000, together 5'021'000.
    // Issue is left out for its scan issue, and the 9'000 of Thin do not count as it has no
    // Universal binary. The `./` in the Ignored path shows that paths have to be normalised before
    // they are compared with the ignored ones.
    const std::vector<AppScan> scans = {
        record("/Applications/Lang.app", 5'000'000, 0, false),
        record("/Applications/Both.app", 1'000, 20'000, true),
        record("/Applications/Issue.app", 5'000'000, 7'000, true, {ScanIssue("/x", "kaputt")}),
        record("/Applications/./Ignored.app", 3'000, 0, false),
        record("/Applications/Thin.app", 0, 9'000, false),
    };
    EXPECT_EQ(potential(scans, {"/Applications/Ignored.app"}), 5'000'000 + 1'000 + 20'000);
    EXPECT_EQ(potential(scans, {}), 5'000'000 + 1'000 + 20'000 + 3'000);
    EXPECT_EQ(potential({}, {}), 0);
}

TEST(StorageSavingsNotice, ScanMessageTexts)
{
    EXPECT_EQ(StorageSavingsNotice::scanMessage(1'234'567, true),
              "Potential savings: about 1.23 MB\n\nThis estimates the size reduction of all eligible apps that are "
              "not ignored. Choose what to clean next. Your selection determines the actual savings. Nothing has "
              "been changed yet.");
    EXPECT_EQ(StorageSavingsNotice::scanMessage(1'234'567, false),
              "Mögliche Ersparnis: ca. 1,23 MB\n\nDas ist die geschätzte Verkleinerung aller angebotenen, nicht "
              "ignorierten Apps. Wähle jetzt aus, was bereinigt werden soll. Deine Auswahl bestimmt die tatsächliche "
              "Ersparnis. Es wurde noch nichts geändert.");
}

TEST(StorageSavingsNotice, CleanupMessageParts)
{
    // The second value of the report decides on the sentence about backups: true adds it, false
    // leaves it out.
    const TrimReport complete{{result(Outcome::success, 12'345'678)}, true};
    EXPECT_EQ(cleanupMessage(complete, true),
              "Measured app-size reduction: 12.35 MB\n\nThis measures app file sizes, not free SSD space. Backups use "
              "additional storage.");

    // The failed app without a measurement adds the line about missing apps, while the total stays
    // at the 12,35 MB that were measured.
    const TrimReport incomplete{{result(Outcome::success, 12'345'678), result(Outcome::failed, std::nullopt)}, false};
    EXPECT_EQ(cleanupMessage(incomplete, false),
              "Gemessene Verkleinerung der Apps: 12,35 MB\nEinzelne Apps konnten nicht vollständig gemessen werden und "
              "fehlen in dieser Summe.\n\nGemessen wurde die Größe der App-Dateien, nicht der freie SSD-Speicher.");
    EXPECT_EQ(cleanupMessage(incomplete, true),
              "Measured app-size reduction: 12.35 MB\nSome apps could not be fully measured and are excluded from this "
              "total.\n\nThis measures app file sizes, not free SSD space.");
    // An empty report counts as fully measured, so it reads 0 Byte without the line about missing
    // apps.
    EXPECT_EQ(cleanupMessage(TrimReport{{}, true}, false),
              "Gemessene Verkleinerung der Apps: 0 Byte\n\nGemessen wurde die Größe der App-Dateien, nicht der freie "
              "SSD-Speicher. Sicherungen belegen zusätzlichen Speicherplatz.");
}

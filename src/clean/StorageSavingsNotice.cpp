/*
 * Adds up the estimated savings of a scan and words the notices shown after the scan and after the
 * cleanup. The estimate comes from the scan records, while the cleanup notice takes its total from
 * the report's measured results, so the two numbers can differ. Both pass through megabytes, and
 * each text is picked by the caller's language flag, with no state kept between calls.
 */
#include "clean/StorageSavingsNotice.h"

#include "platform/AppText.h"
#include "platform/ByteCount.h"
#include "scan/PathPolicy.h"

#include <algorithm>

namespace StorageSavingsNotice {

std::int64_t potential(const std::vector<AppScan>& scans, const std::set<std::string>& ignoredPaths)
{
    std::int64_t total = 0;
    for (const auto& scan : scans) {
        // The lookup is by exact string, so an entry of ignoredPaths matches only when it is in
        // standardized form too.
        if (ignoredPaths.count(PathPolicy::standardized(scan.url).string()))
            continue;
        // The two savings are independent and add up: 30 MB of removable languages and 50 MB of
        // thinning in one app count as 80 MB.
        if (scan.hasRemovableLanguages())
            total += scan.languageBytes;
        if (scan.universal())
            total += scan.thinningBytes;
    }
    return total;
}

std::string megabytes(std::int64_t bytes, bool english)
{
    // Only the displayed value is raised to 0; the caller's count stays as it is.
    return ByteCount::text(std::max<std::int64_t>(bytes, 0), english);
}

std::string scanMessage(std::int64_t bytes, bool english)
{
    const std::string mb = megabytes(bytes, english);
    return AppText::choose(english,
                           "Mögliche Ersparnis: ca. " + mb +
                               "\n\nDas ist die geschätzte Verkleinerung aller angebotenen, nicht ignorierten Apps. "
                               "Wähle jetzt aus, was bereinigt werden soll. Deine Auswahl bestimmt die tatsächliche "
                               "Ersparnis. Es wurde noch nichts geändert.",
                           "Potential savings: about " + mb +
                               "\n\nThis estimates the size reduction of all eligible apps that are not ignored. "
                               "Choose what to clean next. Your selection determines the actual savings. Nothing "
                               "has been changed yet.");
}

std::string outcomeCounts(const TrimReport& report, bool english)
{
    // The numbers are turned into text once, so both wordings show the same counts.
    const std::string s = std::to_string(report.successes()), k = std::to_string(report.skipped()),
                      f = std::to_string(report.failures());
    return AppText::choose(english, s + " erfolgreich · " + k + " übersprungen · " + f + " mit Problemen",
                           s + " successful · " + k + " skipped · " + f + " with issues");
}

std::string cleanupMessage(const TrimReport& report, bool english)
{
    // When the apps grew on balance the sum is negative, and the notice then reads as a reduction
    // of 0.
    const std::string mb = megabytes(report.measuredReduction(), english);
    std::string text = AppText::choose(english, "Gemessene Verkleinerung der Apps: " + mb,
                                       "Measured app-size reduction: " + mb);
    // The remarks are appended in a fixed order; the backup remark starts with a space because it
    // continues the paragraph about file sizes.
    if (report.incompleteMeasurement())
        text += AppText::choose(english,
                                "\nEinzelne Apps konnten nicht vollständig gemessen werden und fehlen in dieser Summe.",
                                "\nSome apps could not be fully measured and are excluded from this total.");
    text += AppText::choose(english, "\n\nGemessen wurde die Größe der App-Dateien, nicht der freie SSD-Speicher.",
                            "\n\nThis measures app file sizes, not free SSD space.");
    if (report.backup)
        text += AppText::choose(english, " Sicherungen belegen zusätzlichen Speicherplatz.",
                                " Backups use additional storage.");
    return text;
}

} // namespace StorageSavingsNotice

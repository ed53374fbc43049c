/*
 * Builds the JSON and the readable output of a cleanup as strings; nothing here prints or changes
 * a bundle. A CleanPlan becomes a JSON object or a text block, a run adds the bundle's
 * CleanOutcome, and sums over the plans with an optional TrimReport form the closing part. JSON is
 * put together by field(), which inserts values as they stand, so text has to pass through
 * ScanPrinter first. Readable names and paths go through ScanPrinter::oneLine so that a line feed
 * in one cannot break the layout.
 */
#include "CleanPrinter.h"

#include "ScanPrinter.h"
#include "clean/StorageSavingsNotice.h"
#include "platform/AppText.h"
#include "platform/ByteCount.h"
#include "platform/UtcStamp.h"
#include "scan/SealNotes.h"

#include <sstream>

namespace CleanPrinter {
namespace {

// Fixed English words for the JSON output, independent of the interface language. A failed outcome
// leaves the switch and shares the final return, which also gives a result for a value outside the
// three cases.
const char* outcomeName(TrimResult::Outcome outcome)
{
    switch (outcome) {
    case TrimResult::Outcome::success:
        return "succeeded";
    case TrimResult::Outcome::skipped:
        return "skipped";
    case TrimResult::Outcome::failed:
        break;
    }
    return "failed";
}

std::string outcomeWord(TrimResult::Outcome outcome, bool english)
{
    switch (outcome) {
    case TrimResult::Outcome::success:
        return AppText::choose(english, "erfolgreich", "succeeded");
    case TrimResult::Outcome::skipped:
        return AppText::choose(english, "übersprungen", "skipped");
    case TrimResult::Outcome::failed:
        break;
    }
    return AppText::choose(english, "fehlgeschlagen", "failed");
}

std::vector<std::string> pathTexts(const std::vector<std::filesystem::path>& paths)
{
    std::vector<std::string> texts;
    for (const auto& path : paths)
        texts.push_back(path.string());
    return texts;
}

// Appends `"name":value` to a JSON object under construction (GCC 12 warns falsely on long chains).
void field(std::string& out, const char* name, const std::string& value)
{
    // The caller must start `out` with "{": its size of 1 marks the first member, which gets no
    // comma, while later members find a longer string and are preceded by one.
    if (out.size() > 1)
        out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

std::string flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

std::string json(const CleanPlan& plan, const std::optional<CleanOutcome>& outcome, bool ran)
{
    std::string planObject = "{";
    field(planObject, "languages", ScanPrinter::jsonArray(pathTexts(plan.languageFolders)));
    field(planObject, "architecture",
          plan.removedArchitecture ? ScanPrinter::jsonText(*plan.removedArchitecture) : std::string("null"));
    field(planObject, "binaries", ScanPrinter::jsonArray(pathTexts(plan.binaries)));
    field(planObject, "estimatedBytes", std::to_string(plan.estimatedBytes));
    planObject += '}';

    std::string out = "{";
    field(out, "path", ScanPrinter::jsonText(plan.scan.url.string()));
    field(out, "name", ScanPrinter::jsonText(plan.scan.name));
    field(out, "plan", planObject);
    field(out, "blocked", ScanPrinter::jsonArray(plan.blocked));
    field(out, "signatureInvalidBefore", flag(plan.scan.signatureInvalid));
    field(out, "notSignedBefore", flag(plan.scan.notSigned));
    // A dry run leaves these fields out altogether, while a run without an outcome for this bundle
    // writes them as null, so a consumer can tell the two apart.
    if (ran) {
        field(out, "outcome", outcome ? ScanPrinter::jsonText(outcomeName(outcome->result.outcome)) : "null");
        field(out, "note", outcome ? ScanPrinter::jsonText(outcome->result.note) : "null");
        // Null both without an outcome and when the outcome carries no measurement; a measured
        // zero is written as 0, because the test is for presence and not for the value.
        field(out, "removedBytes", outcome && outcome->result.removedBytes ? std::to_string(*outcome->result.removedBytes)
                                                                          : "null");
        field(out, "backup", outcome && outcome->backup ? ScanPrinter::jsonText(outcome->backup->string()) : "null");
        field(out, "signatureValid", outcome ? flag(outcome->signatureValid) : "null");
    }
    out += '}';
    return out;
}

std::string summaryJson(const std::vector<CleanPlan>& plans, const std::optional<TrimReport>& report)
{
    std::int64_t estimated = 0;
    for (const auto& plan : plans)
        estimated += plan.estimatedBytes;
    std::string out = "{";
    // Without a report the counts and sums fall back to zero, and dryRun below turns true for the
    // same reason: a missing report is what marks a dry run.
    field(out, "succeeded", std::to_string(report ? report->successes() : 0));
    field(out, "skipped", std::to_string(report ? report->skipped() : 0));
    field(out, "failed", std::to_string(report ? report->failures() : 0));
    field(out, "measuredReduction", std::to_string(report ? report->measuredReduction() : 0));
    field(out, "incompleteMeasurement", flag(report && report->incompleteMeasurement()));
    field(out, "estimatedBytes", std::to_string(estimated));
    field(out, "dryRun", flag(!report));
    out += '}';
    return out;
}

std::string planText(const CleanPlan& plan, bool english)
{
    std::ostringstream out;
    out << ScanPrinter::oneLine(plan.scan.name) << " · " << ScanPrinter::oneLine(plan.scan.url.string()) << "\n";
    if (plan.languages) {
        out << "  " << AppText::choose(english, "Sprachordner entfernen:", "Remove language folders:") << "\n";
        for (const auto& folder : plan.languageFolders)
            out << "    " << ScanPrinter::oneLine(folder.string()) << "\n";
    }
    if (plan.architecture) {
        // Both wordings are built before choose() picks one, so removedArchitecture must be set
        // whenever plan.architecture is true; planCleanup() sets the two together.
        out << "  "
            << AppText::choose(english, "Architektur " + *plan.removedArchitecture + " entfernen aus:",
                               "Remove architecture " + *plan.removedArchitecture + " from:")
            << "\n";
        for (const auto& binary : plan.binaries)
            out << "    " << ScanPrinter::oneLine(binary.string()) << "\n";
    }
    for (const auto& reason : plan.blocked)
        out << "  " << AppText::choose(english, "Nicht angeboten: ", "Not offered: ") << ScanPrinter::oneLine(reason)
            << "\n";
    if (const std::string invalid = SealNotes::signatureAlreadyInvalid(plan.scan, english); !invalid.empty())
        out << "  " << invalid << "\n";
    // Three endings: work gives the estimate, block reasons without work give no further line
    // since they already explain it, and neither gives "Nothing to clean." A plan with work can
    // list block reasons as well, for example when languages are offered but the architecture is
    // retained.
    if (plan.hasWork())
        out << "  " << AppText::choose(english, "Geschätzte Reduktion: ", "Estimated reduction: ")
            << ByteCount::text(plan.estimatedBytes, english) << "\n";
    else if (plan.blocked.empty())
        out << "  " << AppText::choose(english, "Nichts zu bereinigen.", "Nothing to clean.") << "\n";
    return out.str();
}

std::string dryRunSummary(const std::vector<CleanPlan>& plans, bool english)
{
    std::int64_t estimated = 0;
    std::size_t toClean = 0;
    for (const auto& plan : plans) {
        estimated += plan.estimatedBytes;
        toClean += plan.hasWork() ? 1 : 0;
    }
    // `n` counts the plans and `k` those with work: three plans of which one has work give 3 and
    // 1.
    const std::string n = std::to_string(plans.size()), k = std::to_string(toClean);
    const std::string mb = ByteCount::text(estimated, english);
    const auto checked = static_cast<std::int64_t>(plans.size());
    return AppText::choose(english,
        n + AppText::forCount(checked, " App geprüft, ", " Apps geprüft, ") + k + " zu bereinigen · Geschätzte Reduktion: " + mb +
            "\nEs wurde noch nichts geändert. Mit --yes wird bereinigt.\n",
        n + AppText::forCount(checked, " app checked, ", " apps checked, ") + k + " to clean · Estimated reduction: " + mb +
            "\nNothing has been changed yet. Run again with --yes to clean.\n");
}

std::string outcomeText(const CleanOutcome& outcome, bool english)
{
    const TrimResult& result = outcome.result;
    std::ostringstream out;
    out << ScanPrinter::oneLine(result.name) << ": " << outcomeWord(result.outcome, english) << "\n";
    if (!result.note.empty())
        out << "  " << ScanPrinter::oneLine(result.note) << "\n";
    // A skipped bundle gets no reduction line even if a number is present. For the other outcomes,
    // failed included, the line appears whenever bytes were measured, zero among them.
    if (result.removedBytes && result.outcome != TrimResult::Outcome::skipped)
        out << "  " << AppText::choose(english, "Verkleinerung: ", "Reduction: ")
            << ByteCount::text(*result.removedBytes, english) << "\n";
    if (outcome.backup)
        out << "  " << AppText::choose(english, "Sicherung: ", "Backup: ") << ScanPrinter::oneLine(outcome.backup->string())
            << "\n";
    return out.str();
}

std::string reportText(const TrimReport& report, bool english)
{
    return "\n" + StorageSavingsNotice::cleanupMessage(report, english) + "\n\n" +
           StorageSavingsNotice::outcomeCounts(report, english) + "\n";
}

std::string interruptedText(const CleanupJournal::Leftover& leftover, bool english)
{
    std::ostringstream out;
    const auto list = [&out](const std::vector<std::filesystem::path>& paths) {
        for (const auto& path : paths)
            out << "  " << ScanPrinter::oneLine(path.string()) << "\n";
    };
    // Ends without a line feed, because the next part continues on the same line: either that no
    // app was being changed, or the heading of the affected list.
    out << AppText::choose(english, "Eine Bereinigung vom " + UtcStamp::format(leftover.started) +
                                        " wurde unterbrochen, bevor sie fertig war.",
                           "A cleanup started " + UtcStamp::format(leftover.started) +
                               " was interrupted before it finished.");
    if (leftover.changing.empty()) {
        out << " " << AppText::choose(english, "Keine App wurde gerade geändert.", "No app was being changed at that moment.")
            << "\n";
    } else {
        out << " " << AppText::choose(english, "Betroffen:", "Affected:") << "\n";
        list(leftover.changing);
        // An empty backup list changes the advice from restoring to scanning again. Backups follow
        // the apps as a group and are not paired with them line by line.
        if (leftover.changingBackups.empty()) {
            out << AppText::choose(english, "Für diese Apps wurde keine Sicherung angelegt; prüfe sie mit einem neuen Scan.",
                                   "No backups were made for these apps; check them with a new scan.")
                << "\n";
        } else {
            out << AppText::choose(english, "Ihre Sicherungen (wiederherstellen mit --restore SICHERUNG):",
                                   "Their backups (restore with --restore BACKUP):")
                << "\n";
            list(leftover.changingBackups);
        }
    }
    // Finished and untouched apps are reported whether or not one was being changed; a heading
    // appears only when its list has entries.
    if (!leftover.finished.empty()) {
        out << AppText::choose(english, "Fertig bereinigt:", "Finished:") << "\n";
        list(leftover.finished);
    }
    if (!leftover.untouched.empty()) {
        out << AppText::choose(english, "Nicht verändert:", "Not changed:") << "\n";
        list(leftover.untouched);
    }
    return out.str();
}

} // namespace CleanPrinter

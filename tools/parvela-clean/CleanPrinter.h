#pragma once
#include "lifecycle/CleanupJournal.h"
#include "CleanPlan.h"
#include "clean/TrimReport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What became of one planned bundle in a run with --yes.
struct CleanOutcome {
    TrimResult result;
    std::optional<std::filesystem::path> backup; // the backup folder written, if any
    bool signatureValid = false;
};

// Text and JSON forms of plans and outcomes for parvela-clean.
namespace CleanPrinter {

// One JSON object (one line, no line feed): path, name, plan, blocked, signatureInvalidBefore (the
// checker refused the bundle before any change), notSignedBefore (of those, one without any
// signature), and with an outcome also
// outcome, note, removedBytes, backup and signatureValid. A bundle with nothing to do in a run
// has null in those fields.
std::string json(const CleanPlan& plan, const std::optional<CleanOutcome>& outcome, bool ran);

// The summary object after the bundles: the report's counts and totals (zero in a dry run), the
// estimated bytes of every plan, and whether it was a dry run.
std::string summaryJson(const std::vector<CleanPlan>& plans, const std::optional<TrimReport>& report);

// A readable plan of one bundle in the language given.
std::string planText(const CleanPlan& plan, bool english);
// The last line of a dry run: bundles, bundles to clean, estimate, nothing changed.
std::string dryRunSummary(const std::vector<CleanPlan>& plans, bool english);
// One bundle's outcome, then the measured reduction as the window's notice words it and the final status.
std::string outcomeText(const CleanOutcome& outcome, bool english);
std::string reportText(const TrimReport& report, bool english);
// The announcement of the runs that were cut off, as the window's notice at start words it, with the
// backups by their folders (each name on one line of its own, cleaned for the terminal).
std::string interruptedText(const CleanupJournal::Leftover& leftover, bool english);

} // namespace CleanPrinter

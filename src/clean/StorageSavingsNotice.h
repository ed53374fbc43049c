#pragma once
#include "clean/TrimReport.h"
#include "scan/AppScan.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The texts that present the estimate before and the measured reduction after a cleanup.
namespace StorageSavingsNotice {

// Estimated savings of the offered records whose standardized path is not in `ignoredPaths`:
// language bytes when languages are removable, thinning bytes when the bundle is universal here.
std::int64_t potential(const std::vector<AppScan>& scans, const std::set<std::string>& ignoredPaths);

// The notices' byte text: ByteCount::text, so a notice and the report or the estimate in the window
// read the same for the same count ("12.35 MB" / "12,35 MB"); negative counts read as 0.
std::string megabytes(std::int64_t bytes, bool english);

// The notice after a scan, for the result of `potential`.
std::string scanMessage(std::int64_t bytes, bool english);

// The counts of a run's outcomes, e.g. "2 successful · 1 skipped · 0 with issues".
std::string outcomeCounts(const TrimReport& report, bool english);

// The notice after a cleanup: the measured total, the incomplete-measurement hint, what is
// measured, and the backup remark.
std::string cleanupMessage(const TrimReport& report, bool english);

} // namespace StorageSavingsNotice

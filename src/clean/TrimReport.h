#pragma once
#include "clean/TrimResult.h"

#include <cstdint>
#include <vector>

// The report of one cleanup run, results in the order the bundles were handled.
struct TrimReport {
    std::vector<TrimResult> results;
    bool backup = false; // the run started with backups on, whether or not every copy succeeded

    int successes() const;
    int skipped() const;
    int failures() const;
    // The sum of every present removedBytes (held at the 64-bit limits rather than overflowing).
    std::int64_t measuredReduction() const;
    // Some result that was not skipped has no measured reduction.
    bool incompleteMeasurement() const;
};

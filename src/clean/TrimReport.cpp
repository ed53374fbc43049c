/*
 * Derives the totals of a cleanup run from its list of results. Nothing is cached: each call goes
 * through the list again, so the numbers follow any later change to the results.
 */
#include "clean/TrimReport.h"

#include <algorithm>
#include <limits>

namespace {

int countOf(const std::vector<TrimResult>& results, TrimResult::Outcome outcome)
{
    return static_cast<int>(std::count_if(results.begin(), results.end(),
                                          [&](const TrimResult& result) { return result.outcome == outcome; }));
}

} // namespace

int TrimReport::successes() const { return countOf(results, TrimResult::Outcome::success); }
int TrimReport::skipped() const { return countOf(results, TrimResult::Outcome::skipped); }
int TrimReport::failures() const { return countOf(results, TrimResult::Outcome::failed); }

std::int64_t TrimReport::measuredReduction() const
{
    std::int64_t total = 0;
    for (const auto& result : results) {
        // An absent size is unknown rather than zero; incompleteMeasurement reports it.
        if (!result.removedBytes)
            continue;
        // On overflow the builtin has already stored the wrapped sum, so total is replaced. Two
        // numbers overflow only when their signs agree, so the sign of the addend tells which
        // limit was crossed.
        if (__builtin_add_overflow(total, *result.removedBytes, &total))
            total = *result.removedBytes > 0 ? std::numeric_limits<std::int64_t>::max()
                                             : std::numeric_limits<std::int64_t>::min();
    }
    return total;
}

bool TrimReport::incompleteMeasurement() const
{
    return std::any_of(results.begin(), results.end(), [](const TrimResult& result) {
        return !result.removedBytes && result.outcome != TrimResult::Outcome::skipped;
    });
}

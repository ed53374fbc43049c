#pragma once
#include <atomic>
#include <cstdint>

namespace BundleScanner {

// Process-wide counters for the diagnostic scanner; never read by the program itself.
struct Counters {
    std::atomic<std::uint64_t> bundles{0};
    std::atomic<std::uint64_t> itemsWalked{0};
    std::atomic<std::uint64_t> codeBinaries{0};
    std::atomic<std::uint64_t> toolRuns{0};
};
Counters& counters();

} // namespace BundleScanner

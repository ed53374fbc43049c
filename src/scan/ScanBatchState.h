#pragma once
#include "scan/AppScan.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

// The state one parallel scan shares between its workers; every field is guarded by `lock`, and
// progress is reported while holding it so reports never overlap and arrive in count order.
struct ScanBatchState {
    explicit ScanBatchState(std::size_t count) : results(count) {}

    std::mutex lock;
    std::size_t next = 0;      // index of the next URL no worker has claimed
    std::size_t completed = 0; // finished bundles
    std::vector<std::optional<AppScan>> results; // slot i receives the record of URL i
};

#pragma once
#include "scan/AppScan.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The scan over a list of bundles, two at a time.
namespace BundleScanner {

// Called after every finished bundle with (completed, total, name), one call at a time, in count order.
using Progress = std::function<void(std::size_t completed, std::size_t total, const std::string& name)>;

// Scans every URL with at most two worker threads; one record per URL, in input order. Blocks
// until all are done, so it must not run on the GUI thread.
std::vector<AppScan> scanAll(const std::vector<std::filesystem::path>& urls, const Progress& progress);
// The same with a substitute for the per-bundle scan (tests, diagnostics).
std::vector<AppScan> scanAll(const std::vector<std::filesystem::path>& urls, const Progress& progress,
                             const std::function<AppScan(const std::filesystem::path&)>& scanOne);

} // namespace BundleScanner

#pragma once
#include "scan/AppScan.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a cleanup of one bundle would do, computed with the cleaner's and the window's own rules
// from a scan of the bundle's canonical path.
struct CleanPlan {
    explicit CleanPlan(AppScan scan) : scan(std::move(scan)) {}

    AppScan scan;
    bool languages = false;    // the bundle is offered for language removal and it was asked for
    bool architecture = false; // the bundle is offered for architecture removal and it was asked for
    std::vector<std::filesystem::path> languageFolders; // in the order the cleaner removes them
    std::optional<std::string> removedArchitecture;
    std::vector<std::filesystem::path> binaries; // thinned, in the order the cleaner thins them
    std::int64_t estimatedBytes = 0;
    std::vector<std::string> blocked; // why something asked for is not offered

    bool hasWork() const { return languages || architecture; }
};

// The plan for `scan` (whose url must be the canonical bundle path) on a machine of architecture
// `host`; `wantLanguages` / `wantArchitecture` say what was asked for. Block reasons in the
// language given (the scanner's own messages stay German, as everywhere).
CleanPlan planCleanup(const AppScan& scan, bool wantLanguages, bool wantArchitecture, const std::string& host,
                      bool english);

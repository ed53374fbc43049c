#pragma once
#include "scan/ScanIssue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What one walk through a bundle found; owned by the caller.
struct ScanInventory {
    // Code binaries in walk order: standardized path and logical size in bytes.
    std::vector<std::pair<std::filesystem::path, std::int64_t>> binaries;
    // Normalized language code → total bytes of the regular files below folders of that code.
    std::map<std::string, std::int64_t> locales;
    // The outermost localisation folders (standardized path, as the cleaner's search finds them) →
    // total bytes of the regular files below each; the same bytes `locales` counts per code.
    std::map<std::string, std::int64_t> localeFolders;
    // Lower-case primary subtags of the development languages the bundle's property lists declare.
    std::set<std::string> protectedLanguages;
    // Problems in the order they were met.
    std::vector<ScanIssue> issues;
    // Number of items the walk visited (diagnostics only).
    std::uint64_t itemsWalked = 0;
};

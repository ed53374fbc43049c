#pragma once
#include "scan/ScanIssue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using ArchitectureSet = std::set<std::string>;

// One application's scan result; a new record (and a new id) for every scan.
struct AppScan {
    AppScan(std::filesystem::path url, std::string name, ArchitectureSet architectures,
            ArchitectureSet mainArchitectures, std::map<std::string, ArchitectureSet> binaryArchitectures,
            std::set<std::string> protectedLanguages, bool hasUniversalBinary, std::set<std::string> languages,
            std::int64_t thinningBytes, std::int64_t languageBytes, std::vector<ScanIssue> issues);

    std::string id;
    std::filesystem::path url; // as found by discovery, not canonical
    std::string name;
    ArchitectureSet architectures;
    ArchitectureSet mainArchitectures;
    std::map<std::string, ArchitectureSet> binaryArchitectures; // standardized path → names
    std::set<std::string> protectedLanguages;
    bool hasUniversalBinary;
    std::set<std::string> languages;
    std::int64_t thinningBytes;
    std::int64_t languageBytes;
    std::vector<ScanIssue> issues;

    // Offered for language removal: something to save and no issue.
    bool hasRemovableLanguages() const;
    // Offered for architecture removal on the running machine.
    bool universal() const;
    // The same for a machine of architecture `host`.
    bool universal(const std::string& host) const;
    // "x86_64" on an "arm64" host, "arm64" for any other host text.
    static std::string architectureToRemove(const std::string& host);
    // Absent when the bundle may be thinned for `host`; otherwise the first failing rule's text.
    std::optional<std::string> architectureBlockReason(const std::string& host) const;
};

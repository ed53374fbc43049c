#pragma once
#include "platform/Uuid.h"
#include "scan/ScanIssue.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using ArchitectureSet = std::set<std::string>;

// A removable localisation folder: its language, its bytes and whether removing it keeps the
// bundle's signature valid (the seal that covers it lets every file in it be missing).
struct LanguageFolder {
    std::string code;
    std::int64_t bytes = 0;
    bool keepsSeal = true;
    bool operator==(const LanguageFolder&) const = default;
};

// Why an application is not thinned on a host; the first rule that applies.
enum class ArchitectureBlock {
    none,
    mainNotNative,    // the main executable lacks the host's architecture
    foreignComponent, // a binary lacks it or its architectures are unknown
    unusualVariant,   // a binary holds anything besides arm64 and x86_64
    sealedBinaries,   // every Universal binary is sealed as a resource: thinning would break the seal
};

// One application's scan result; a new record (and a new id) for every scan. Built by naming its
// fields; `id` is generated for each record built and kept by its copies.
struct AppScan {
    std::string id = Uuid::make();
    std::filesystem::path url{}; // as found by discovery, not canonical
    std::string name{};
    ArchitectureSet architectures{};
    ArchitectureSet mainArchitectures{};
    std::map<std::string, ArchitectureSet> binaryArchitectures{}; // standardized path → names
    std::set<std::string> protectedLanguages{};
    bool hasUniversalBinary = false;
    std::set<std::string> languages{};
    std::int64_t thinningBytes = 0;
    std::int64_t languageBytes = 0;
    std::vector<ScanIssue> issues{};
    // Every removable localisation folder by standardized path; only those that keep the seal are
    // counted in languageBytes and removed.
    std::map<std::string, LanguageFolder> languageFolders{};
    // Universal binaries (standardized paths) a seal records as resources; they are neither counted
    // in thinningBytes nor thinned.
    std::set<std::string> sealKeptBinaries{};
    // The signature checker refused the bundle before anything was changed; noted where a cleanup is
    // planned (the window's scan, the command line's plan), never by the scan itself.
    bool signatureInvalid = false;
    // Of those, one that carries no signature at all: not valid either, but nothing was broken.
    bool notSigned = false;

    // Offered for language removal: something to save and no issue.
    bool hasRemovableLanguages() const;
    // Offered for architecture removal on the running machine.
    bool universal() const;
    // The same for a machine of architecture `host`.
    bool universal(const std::string& host) const;
    // "x86_64" on an "arm64" host, "arm64" for any other host text.
    static std::string architectureToRemove(const std::string& host);
    // Absent when the bundle may be thinned for `host`; otherwise the first failing rule's text, in
    // German or, when `english` is set, English.
    std::optional<std::string> architectureBlockReason(const std::string& host, bool english = false) const;
    // The rule behind architectureBlockReason.
    ArchitectureBlock architectureBlock(const std::string& host) const;
    // Absent unless removable languages are there but every folder holding them stays for the seal;
    // the text in German or, when `english` is set, English.
    std::optional<std::string> languageBlockReason(bool english = false) const;
    // The removable folders (standardized paths) whose removal would break the seal.
    std::set<std::string> sealKeptFolders() const;
};

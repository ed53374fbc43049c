#pragma once
#include <cstdint>
#include <optional>
#include <string>

// One application's cleanup outcome, identified by its bundle path.
struct TrimResult {
    enum class Outcome { success, skipped, failed };

    std::string path; // the bundle's path as the scan record has it
    std::string name; // the application's display name
    Outcome outcome = Outcome::skipped;
    std::string note;                          // shown with the result; may be empty
    std::optional<std::int64_t> removedBytes;  // absent when it could not be measured reliably

    const std::string& id() const { return path; }
};

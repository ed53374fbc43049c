#pragma once
#include <optional>
#include <string>

// The outcome of one external tool run.
struct ToolResult {
    std::optional<int> status; // absent when the tool could not be started
    std::string output;        // standard output and error interleaved, or the start failure's text

    bool succeeded() const { return status.has_value() && *status == 0; }
};

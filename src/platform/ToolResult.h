#pragma once
#include <optional>
#include <string>

// The outcome of one external tool run.
struct ToolResult {
    std::optional<int> status; // absent when the tool could not be started
    // Standard output and error interleaved (decoded or raw, as the run asked), or the start
    // failure's text when `status` is absent.
    std::string output;
    // The tool ran past its time limit and was ended; `status` is then the signal that ended it.
    bool timedOut = false;

    bool succeeded() const { return status.has_value() && *status == 0; }
};

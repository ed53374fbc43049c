#pragma once
#include "clean/ToolResult.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ToolRunner {

// A function with the shape of `run`; the scan accepts a substitute in its place.
using Runner = std::function<ToolResult(const std::filesystem::path&, const std::vector<std::string>&)>;

// Runs the executable at the absolute `path` with `arguments`, without a shell or search path.
// Standard output and error share one pipe that is read to its end before waiting; the text is
// decoded as UTF-8 with U+FFFD for invalid bytes. Never throws: a start failure gives an absent status.
ToolResult run(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// The raw form shared by the special launches: runs the tool and hands back the undecoded bytes.
struct RawResult {
    std::optional<int> status;
    std::string bytes;       // everything written to stdout and stderr
    std::string startError;  // set when the tool could not be started
};
RawResult runRaw(const std::filesystem::path& path, const std::vector<std::string>& arguments);

} // namespace ToolRunner

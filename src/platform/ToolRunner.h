#pragma once
#include "platform/ToolResult.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ToolRunner {

// A function with the shape of `run`; the scan accepts a substitute in its place.
using Runner = std::function<ToolResult(const std::filesystem::path&, const std::vector<std::string>&)>;

// Runs the executable at the absolute `path` with `arguments`, without a shell or search path.
// Standard output and error share one pipe that is read to its end before waiting; the text is
// decoded as UTF-8 with U+FFFD for invalid bytes. Never throws: a start failure gives an absent
// status and "<path>: <strerror>" as output.
ToolResult run(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// As `run`, but the output holds the bytes exactly as the tool wrote them, for callers that judge
// the encoding themselves. A `standardInput` descriptor (not closed here) becomes the tool's input.
ToolResult runUndecoded(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                        int standardInput = -1);

} // namespace ToolRunner

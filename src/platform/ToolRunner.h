#pragma once
#include "platform/ToolResult.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ToolRunner {

// A function with the shape of `run`; the scan accepts a substitute in its place.
using Runner = std::function<ToolResult(const std::filesystem::path&, const std::vector<std::string>&)>;

// How long one tool may run before it is ended. The slowest call the program makes is the deep,
// strict signature check of a large bundle, which reads every byte of it once: the largest bundles
// people install are about 15 GB in some 400 000 files, and the checker manages about 100 MB/s
// even from a slow disk, so 150 s — four times that is the limit. Listing or removing an
// architecture takes a fraction of a second.
inline constexpr std::chrono::minutes defaultTimeLimit{10};

// For a run that waits on the user (the administrator dialog) and has no limit.
inline constexpr std::chrono::milliseconds noTimeLimit = std::chrono::milliseconds::max();

// The limit `run` applies when it is given none: defaultTimeLimit unless set otherwise.
std::chrono::milliseconds timeLimit();
// Sets the limit for every later run of this process (tests; nullopt restores the default).
void setTimeLimit(std::optional<std::chrono::milliseconds> limit);

// Runs the executable at the absolute `path` with `arguments`, without a shell or search path, in a
// process group of its own; the tool is killed when this process dies, however it dies. Standard output and error share one pipe that is read to its end (or
// until the tool has exited) before waiting; the text is decoded as UTF-8 with U+FFFD for invalid
// bytes. A tool still running after `limit` is asked to end, killed 2 s later with everything it
// started, and reported with `timedOut` set, its status the ending signal and its output followed by
// "<path>: did not finish within N s and was ended". Never throws: a start failure gives an absent
// status and "<path>: <strerror>" as output.
ToolResult run(const std::filesystem::path& path, const std::vector<std::string>& arguments,
               std::chrono::milliseconds limit = timeLimit());

// As `run`, but the output holds the bytes exactly as the tool wrote them, for callers that judge
// the encoding themselves. A `standardInput` descriptor (not closed here) becomes the tool's input.
ToolResult runUndecoded(const std::filesystem::path& path, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit = timeLimit(), int standardInput = -1);

} // namespace ToolRunner

/*
 * Finds the executable for each external tool. An override wins; otherwise pkexec is searched for
 * on PATH, and the other tools come from the program's own bundle. Paths are worked out afresh on
 * each call, so a changed override counts from the next one.
 */
#include "platform/SystemTools.h"

#include "platform/OwnBundle.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace SystemTools {
namespace {

std::mutex overridesLock;
// Callers must hold overridesLock while they use the returned map.
std::map<std::string, fs::path>& overrides()
{
    static std::map<std::string, fs::path> paths;
    return paths;
}

std::optional<fs::path> overridden(const std::string& tool)
{
    std::lock_guard guard(overridesLock);
    const auto found = overrides().find(tool);
    if (found != overrides().end())
        return found->second;
    return std::nullopt;
}

fs::path resolve(const std::string& tool)
{
    return overridden(tool).value_or(OwnBundle::helper(tool));
}

// `name` in the first absolute folder of PATH where it is an executable file.
std::optional<fs::path> onSearchPath(const std::string& name)
{
    const char* variable = std::getenv("PATH");
    std::string_view rest = variable ? variable : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        const fs::path folder(std::string(rest.substr(0, end)));
        // Drops the folder just taken and its colon: "/a:/b" leaves "/b", then nothing.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::error_code error;
        const fs::path candidate = folder / name;
        // An empty PATH entry is not absolute and is passed over; a file that cannot be examined
        // counts as no match instead of throwing.
        if (folder.is_absolute() && fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

fs::path lipo()
{
    return resolve("lipo");
}

fs::path codesign()
{
    return resolve("codesign");
}

fs::path applyHelper()
{
    return resolve("parvela-apply");
}

fs::path pkexec()
{
    if (auto path = overridden("pkexec"))
        return *path;
    return onSearchPath("pkexec").value_or("/usr/bin/pkexec");
}

void setOverride(const std::string& tool, std::optional<fs::path> path)
{
    std::lock_guard guard(overridesLock);
    if (path)
        overrides()[tool] = std::move(*path);
    else
        overrides().erase(tool);
}

} // namespace SystemTools

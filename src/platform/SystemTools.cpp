#include "platform/SystemTools.h"

#include "platform/OwnBundle.h"

#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace SystemTools {
namespace {

std::mutex overridesLock;
std::map<std::string, fs::path>& overrides()
{
    static std::map<std::string, fs::path> paths;
    return paths;
}

fs::path resolve(const std::string& tool)
{
    {
        std::lock_guard guard(overridesLock);
        const auto found = overrides().find(tool);
        if (found != overrides().end())
            return found->second;
    }
    return OwnBundle::helper(tool);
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

void setOverride(const std::string& tool, std::optional<fs::path> path)
{
    std::lock_guard guard(overridesLock);
    if (path)
        overrides()[tool] = std::move(*path);
    else
        overrides().erase(tool);
}

} // namespace SystemTools

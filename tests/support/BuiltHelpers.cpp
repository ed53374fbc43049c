/*
 * Redirects tool lookups to the bundle's helpers by name. The destructor clears overrides instead
 * of restoring earlier ones, so when objects overlap, the first to end resets their shared tools.
 */
#include "support/BuiltHelpers.h"

#include "platform/SystemTools.h"
#include "support/BuildFolder.h"

namespace fs = std::filesystem;

BuiltHelpers::BuiltHelpers(std::vector<std::string> tools) : tools_(std::move(tools))
{
    use(tools_);
}

BuiltHelpers::~BuiltHelpers()
{
    for (const auto& tool : tools_)
        SystemTools::setOverride(tool, std::nullopt);
}

fs::path BuiltHelpers::folder()
{
    return buildFolder() / "parVELA.app/Contents/Helpers";
}

void BuiltHelpers::use(const std::vector<std::string>& tools)
{
    for (const auto& tool : tools)
        SystemTools::setOverride(tool, folder() / tool);
}

#pragma once
#include <filesystem>

namespace RootOwnership {

// True when only root can change what lies at the absolute `path`: it and every folder above it up
// to "/" are owned by root, none is a link, and none is writable by its group or by others (a
// sticky folder such as /tmp counts as writable). A part that cannot be examined gives false.
bool onlyRootCanChange(const std::filesystem::path& path);

} // namespace RootOwnership

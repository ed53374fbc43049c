#pragma once
#include "platform/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

// The one rule for a bundle's "CFBundleExecutable" entry, shared by everything that runs, scans,
// signs or replaces a bundle's main program.
namespace BundleExecutable {

// The entry when it is a plain file name: not empty, not "." or "..", no "/". Absent otherwise, so a
// hostile entry can never lead out of the executable folder.
std::optional<std::string> name(const PropertyList& info);

// Contents/MacOS/<name> of `bundle` when the name passes `name` and names a regular file (a link
// is followed); absent otherwise.
std::optional<std::filesystem::path> mainExecutable(const std::filesystem::path& bundle);

} // namespace BundleExecutable

/*
 * Finds a bundle's main program from its Info.plist, accepting the entry only as a plain file name
 * before it is joined to a path.
 */
#include "platform/BundleExecutable.h"

#include <system_error>

namespace fs = std::filesystem;

namespace BundleExecutable {

std::optional<std::string> name(const PropertyList& info)
{
    auto value = info.string("CFBundleExecutable");
    if (!value || value->empty() || *value == "." || *value == ".." || value->find('/') != std::string::npos)
        return std::nullopt;
    return value;
}

std::optional<fs::path> mainExecutable(const fs::path& bundle)
{
    // An unreadable Info.plist becomes an empty list, so it ends like a missing entry: absent,
    // without an error.
    const auto executable = name(PropertyList::readDictionary(bundle / "Contents" / "Info.plist").value_or(PropertyList{}));
    if (!executable)
        return std::nullopt;
    fs::path program = bundle / "Contents" / "MacOS" / *executable;
    std::error_code error;
    if (!fs::is_regular_file(program, error))
        return std::nullopt;
    return program;
}

} // namespace BundleExecutable

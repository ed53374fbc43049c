/*
 * Finds the bundle around the running program from the names in its resolved executable path,
 * falling back to a plain folder.
 */
#include "platform/OwnBundle.h"

#include <system_error>

namespace fs = std::filesystem;

namespace OwnBundle {

fs::path bundleOf(const fs::path& executable)
{
    const fs::path folder = executable.parent_path();
    const fs::path contents = folder.parent_path();
    const fs::path bundle = contents.parent_path();
    // The helper tools in Contents/Helpers belong to the bundle as much as its main executable.
    const bool codeFolder = folder.filename() == "MacOS" || folder.filename() == "Helpers";
    // /opt/X.app/Contents/MacOS/x gives /opt/X.app; /usr/bin/x fails the tests and gives /usr/bin.
    if (codeFolder && contents.filename() == "Contents" && bundle.extension() == ".app")
        return bundle;
    return folder;
}

fs::path url()
{
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    // Passing `error` again makes a second failure yield an empty path instead of throwing.
    if (error)
        return fs::current_path(error);
    return bundleOf(executable);
}

fs::path helper(const std::string& name)
{
    return url() / "Contents" / "Helpers" / name;
}

} // namespace OwnBundle

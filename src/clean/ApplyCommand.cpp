#include "clean/ApplyCommand.h"

#include "clean/ApplyHelper.h"
#include "clean/ShellQuote.h"
#include "platform/Errors.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace ApplyCommand {
namespace {

std::string identity(const fs::path& item)
{
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0)
        throw osError(errno, item);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_uid);
}

std::string octal(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%o", value & 0777);
    return text;
}

// The helper call up to the item: language, operation, bundle, item, each with its identity.
std::string head(const char* operation, const fs::path& bundle, const fs::path& item, bool english)
{
    const std::string relative = item.string().substr(bundle.string().size() + 1);
    return std::string(ApplyHelper::call) + (english ? " en " : " de ") + operation + " " +
           BundleCleaner::shellQuote(bundle.string()) + " " + identity(bundle) + " " + BundleCleaner::shellQuote(relative) +
           " " + identity(item);
}

// A folder entry as the helper finds it: its folder with that folder's identity, its name, and its own.
std::string entry(const fs::path& item)
{
    const fs::path parent = item.parent_path();
    return BundleCleaner::shellQuote(parent.string()) + " " + identity(parent) + " " +
           BundleCleaner::shellQuote(item.filename().string());
}

std::string language(bool english)
{
    return english ? " en " : " de ";
}

} // namespace

std::string exchange(const fs::path& current, const fs::path& copy, bool english)
{
    return std::string(ApplyHelper::call) + language(english) + "exchange " + entry(current) + " " + identity(current) +
           " " + entry(copy) + " " + identity(copy);
}

std::string placement(const fs::path& destination, const fs::path& copy, bool english)
{
    return std::string(ApplyHelper::call) + language(english) + "place " + entry(destination) + " " + entry(copy) + " " +
           identity(copy);
}

std::string removal(const fs::path& bundle, const fs::path& folder, bool english)
{
    return head("remove", bundle, folder, english);
}

std::string thinning(const fs::path& bundle, const fs::path& binary, const std::string& architecture, unsigned mode,
                     bool english)
{
    return head("thin", bundle, binary, english) + " " + BundleCleaner::shellQuote(architecture) + " " + octal(mode);
}

} // namespace ApplyCommand

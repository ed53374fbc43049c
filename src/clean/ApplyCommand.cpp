/*
 * Writes the helper calls as shell text in a fixed order of words: language, operation, then the
 * items with their identities. Paths, names and the architecture are quoted so that each stays one
 * word when a shell or ApplyHelper::argumentsOf splits the text; identities consist of digits and
 * colons and need no quotes. Removals and thinnings carry the identities stored in their plan,
 * while restore looks its own up as it builds the text.
 */
#include "clean/ApplyCommand.h"

#include "clean/ApplyHelper.h"
#include "clean/ShellQuote.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace ApplyCommand {
namespace {

std::string identity(const fs::path& item)
{
    return Identity::of(item).text();
}

std::string octal(unsigned value)
{
    char text[16];
    // A mode of 0104755 gives "755": the file type and set-id bits are cut off before the helper
    // sees it.
    std::snprintf(text, sizeof text, "%o", value & 0777);
    return text;
}

// The helper call up to the item: language, operation, bundle, item, each with its identity.
std::string head(const char* operation, const BundleChange::Target& target, bool english)
{
    return std::string(ApplyHelper::call) + (english ? " en " : " de ") + operation + " " +
           BundleCleaner::shellQuote(target.bundle) + " " + target.bundleIdentity.text() + " " +
           BundleCleaner::shellQuote(target.item) + " " + target.itemIdentity.text();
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

std::string restore(const fs::path& copy, const std::string& digest, const fs::path& origin, bool replaces,
                    const std::string& staging, bool english)
{
    // The dash fills the place of the replaced bundle's identity, so the staging name is the same
    // word of the call in both cases.
    return std::string(ApplyHelper::call) + language(english) + "restore " + entry(copy) + " " + identity(copy) + " " +
           digest + " " + entry(origin) + " " + (replaces ? identity(origin) : std::string("-")) + " " +
           BundleCleaner::shellQuote(staging);
}

std::string of(const BundleChange::Removal& removal, bool english)
{
    return head("remove", removal.target, english);
}

std::string of(const BundleChange::Thinning& thinning, bool english)
{
    return head("thin", thinning.target, english) + " " + BundleCleaner::shellQuote(thinning.architecture) + " " +
           octal(thinning.mode);
}

} // namespace ApplyCommand

/*
 * Reads version texts from a bundle's Info.plist and falls back to the values compiled into this
 * program. The optional readers report a missing entry, and the others build on them and return a
 * text in either case.
 */
#include "platform/BWKVersion.h"

#include "platform/OwnBundle.h"
#include "platform/PropertyList.h"

namespace BWKVersion {
namespace {

std::optional<std::string> infoString(const std::filesystem::path& bundle, const std::string& key)
{
    // An unreadable dictionary and a missing key give the same absent result.
    const auto info = PropertyList::readDictionary(bundle / "Contents" / "Info.plist");
    return info ? info->string(key) : std::nullopt;
}

} // namespace

std::string builtVersion()
{
    return PARVELA_VERSION;
}

std::string builtBuild()
{
    return PARVELA_BUILD_NUMBER;
}

std::optional<std::string> shortVersionIn(const std::filesystem::path& bundle)
{
    return infoString(bundle, "CFBundleShortVersionString");
}

std::optional<std::string> buildIn(const std::filesystem::path& bundle)
{
    return infoString(bundle, "CFBundleVersion");
}

std::string of(const std::filesystem::path& bundle)
{
    return shortVersionIn(bundle).value_or(builtVersion());
}

std::string buildOf(const std::filesystem::path& bundle)
{
    return buildIn(bundle).value_or(builtBuild());
}

std::string current()
{
    return of(OwnBundle::url());
}

} // namespace BWKVersion

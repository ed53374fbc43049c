#pragma once
#include <filesystem>
#include <optional>
#include <string>

// The version texts of the running program and of a bundle of its kind, read from the bundle's
// Info.plist. Plain C++ so that every layer, the command-line tools included, reads them alike.
namespace BWKVersion {

// The short version and build this program is built as (the project's version and build number,
// which its own Info.plist carries too): what a bundle without those keys is shown as.
std::string builtVersion();
std::string builtBuild();

// The bundle's "CFBundleShortVersionString" / "CFBundleVersion" when present and a string.
std::optional<std::string> shortVersionIn(const std::filesystem::path& bundle);
std::optional<std::string> buildIn(const std::filesystem::path& bundle);

// The same, else builtVersion() / builtBuild().
std::string of(const std::filesystem::path& bundle);
std::string buildOf(const std::filesystem::path& bundle);
// `of` the running program's own bundle.
std::string current();

} // namespace BWKVersion

#pragma once
#include <filesystem>
#include <string>

namespace OwnBundle {

// The program's own bundle identifier, fixed by the build.
inline const std::string ownID = PARVELA_OWN_ID;

// The bundle that holds `executable`: X.app for X.app/Contents/MacOS/exe and for a helper tool in
// X.app/Contents/Helpers, else the executable's folder.
std::filesystem::path bundleOf(const std::filesystem::path& executable);

// The running program's own bundle (from /proc/self/exe).
std::filesystem::path url();

// A helper tool placed in the program's own bundle under Contents/Helpers.
std::filesystem::path helper(const std::string& name);

} // namespace OwnBundle

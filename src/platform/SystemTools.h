#pragma once
#include <filesystem>
#include <optional>
#include <string>

// Absolute paths of the system tools the scan and the cleaner start. On this platform they are the
// stand-ins built into the program's own bundle (Contents/Helpers).
namespace SystemTools {

// The tool that lists (-archs) and removes (-remove) architectures of Mach-O files.
std::filesystem::path lipo();
// The tool that verifies a bundle's code signature.
std::filesystem::path codesign();
// The root-side helper the administrator script runs (after checking a root-only copy of it).
std::filesystem::path applyHelper();
// The program that asks polkit for administrator approval: `pkexec` in the first absolute folder
// of PATH that holds it as an executable file, else /usr/bin/pkexec.
std::filesystem::path pkexec();

// Points `tool` ("lipo", "codesign", "parvela-apply", "pkexec") at another executable, for tests; nullopt restores the
// default. Safe to call while other threads resolve paths.
void setOverride(const std::string& tool, std::optional<std::filesystem::path> path);

} // namespace SystemTools

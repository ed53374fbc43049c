#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>

// Real Mach-O files made by clang-14 / ld64.lld-14 / llvm-lipo-14 once per build (into the build
// folder), and the LLVM tool that serves as the oracle for our own readers.
namespace ToolchainBinaries {

std::filesystem::path directory();

std::filesystem::path arm64Executable();
std::filesystem::path x86_64Executable();
std::filesystem::path universalExecutable(); // x86_64 + arm64, big-endian 32-bit fat table
std::filesystem::path arm64Library();
std::filesystem::path x86_64Library();
std::filesystem::path universalLibrary();
std::filesystem::path unsignedArm64Executable(); // linked without the linker's ad-hoc signature

// The whole content of a fixture (cached per process; the files never change during a run).
const std::string& bytes(const std::filesystem::path& fixture);

// What `llvm-lipo-14 -archs FILE` reports, as a set; absent when the tool fails.
std::optional<std::set<std::string>> llvmLipoArchs(const std::filesystem::path& file);

} // namespace ToolchainBinaries

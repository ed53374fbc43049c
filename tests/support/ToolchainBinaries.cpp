/*
 * Joins fixture names to one folder fixed at build time, hands out their bytes from a cache shared
 * by the whole process, and asks the installed llvm-lipo for a file's architectures. The path
 * functions do not check that the file exists; a missing fixture shows up as the exception thrown
 * when its bytes are first asked for.
 */
#include "support/ToolchainBinaries.h"

#include "platform/ToolRunner.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ToolchainBinaries {

fs::path directory()
{
    return PARVELA_FIXTURE_BINARIES;
}

fs::path arm64Executable() { return directory() / "arm64"; }
fs::path x86_64Executable() { return directory() / "x86_64"; }
fs::path universalExecutable() { return directory() / "universal"; }
fs::path arm64Library() { return directory() / "arm64.dylib"; }
fs::path x86_64Library() { return directory() / "x86_64.dylib"; }
fs::path universalLibrary() { return directory() / "universal.dylib"; }
fs::path unsignedArm64Executable() { return directory() / "arm64-unsigned"; }

const std::string& bytes(const fs::path& fixture)
{
    static std::mutex lock;
    static std::map<fs::path, std::string> cache;
    std::lock_guard guard(lock);
    auto found = cache.find(fixture);
    if (found == cache.end()) {
        std::ifstream in(fixture, std::ios::binary);
        if (!in)
            throw std::runtime_error("toolchain fixture missing: " + fixture.string());
        // A std::map keeps its elements in place when others are added, so the reference returned
        // stays valid after the lock is released.
        found = cache.emplace(fixture, std::string{std::istreambuf_iterator<char>(in), {}}).first;
    }
    return found->second;
}

std::optional<std::set<std::string>> llvmLipoArchs(const fs::path& file)
{
    const ToolResult result = ToolRunner::run("/usr/bin/llvm-lipo-14", {"-archs", file.string()});
    if (!result.succeeded())
        return std::nullopt;
    std::set<std::string> names;
    std::istringstream words(result.output);
    for (std::string word; words >> word;)
        names.insert(word);
    // Success without any name printed counts as no answer, so a caller never gets an empty set.
    if (names.empty())
        return std::nullopt;
    return names;
}

} // namespace ToolchainBinaries

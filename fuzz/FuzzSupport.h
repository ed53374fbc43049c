#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

// Helpers shared by the fuzz targets. A finding must stop the run loudly, so a broken property
// aborts (libFuzzer records the input) instead of returning.
namespace FuzzSupport {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

// A folder of this process for the files the targets read back (readers take paths, not bytes).
inline const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::filesystem::path dir = std::filesystem::path(base && *base ? base : "/tmp") /
                                    ("parvela-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return folder;
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path writeScratch(const std::string& name, std::string_view bytes)
{
    const std::filesystem::path file = scratch() / name;
    writeFile(file, bytes);
    return file;
}

inline std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace FuzzSupport

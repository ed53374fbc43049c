// Reads thin and Universal files with the Mach-O reader and prints, per kind, the bytes read per
// call against the bound (32 for thin, 32 + (8 + 32n) + 32n for n slices) and the time per call.
#include "scan/ByteSource.h"
#include "scan/MachOArchitectures.h"
#include "support/MachOBuilder.h"
#include "support/ToolchainBinaries.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read right after.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Zero slices stands for a thin file. For two slices the bound is 32 + (8 + 64) + 64 = 168 bytes,
// for four it is 32 + (8 + 128) + 128 = 296.
bool measure(const char* label, const fs::path& file, std::size_t slices)
{
    const std::uint64_t bound = slices == 0 ? 32 : 32 + (8 + 32 * slices) + 32 * slices;
    // This source counts the bytes and calls of a single reading. The timed loop passes the path
    // instead, so its 20 000 rounds do not add to these counters.
    FileByteSource once(file);
    const auto names = MachOArchitectures::read(once);
    const int rounds = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        MachOArchitectures::read(file);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("  %-34s %4llu bytes read (bound %4llu) in %llu reads, %6.2f µs per file, %s\n", label,
                static_cast<unsigned long long>(once.bytesRead()), static_cast<unsigned long long>(bound),
                static_cast<unsigned long long>(once.readCalls()), elapsed.count() / rounds,
                names ? "recognised" : "REFUSED");
    // A refused file fails even when few bytes were read; otherwise a reader that gave up early
    // would pass the bound.
    return names && once.bytesRead() <= bound;
}

} // namespace

int main()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array rather than a
    // pointer to a literal.
    char pattern[] = "/tmp/parvela-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const std::string& x86 = ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable());
    const std::string& arm = ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable());
    // Relabelling the two toolchain binaries gives the four-slice file distinct architectures
    // without needing more compilers.
    const std::string arm64e = MachOBuilder::withSubtype(arm, MachOBuilder::subtypeArm64e);
    const std::string x86h = MachOBuilder::withSubtype(x86, MachOBuilder::subtypeX86_64h);
    // A 64 MB Universal file: the reader must not read its slices.
    std::string large = MachOBuilder::universal({x86, arm});
    // The zeros are appended behind the slices and leave the headers alone, so the bound stays at
    // 168 bytes although the file grows to 67 108 864.
    large.resize(64u << 20, '\0');
    writeFile(dir / "large", large);
    writeFile(dir / "four", MachOBuilder::universal({x86, arm, arm64e, x86h}, {true, true}));

    std::puts("Mach-O reader: bytes read per file (no process is started; the reader has no tool path)");
    bool ok = true;
    // The &= operator does not short-circuit as && would, so every file is measured and printed
    // even after one has failed.
    ok &= measure("thin arm64 (toolchain)", ToolchainBinaries::arm64Executable(), 0);
    ok &= measure("Universal x86_64+arm64 (llvm-lipo)", ToolchainBinaries::universalExecutable(), 2);
    ok &= measure("Universal, 64 MB file", dir / "large", 2);
    ok &= measure("4 slices, 64-bit little-endian", dir / "four", 4);
    fs::remove_all(dir);
    std::puts(ok ? "  all within the bound" : "  BOUND EXCEEDED");
    return ok ? 0 : 1;
}

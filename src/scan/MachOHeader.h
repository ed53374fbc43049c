#pragma once
#include "scan/ByteSource.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Mach-O thin and Universal (fat) header formats: the one parser shared by the architecture
// reader and the lipo stand-in. Nothing here judges whether a file is trustworthy; that is the
// reader's job (MachOArchitectures).
namespace MachOHeader {

inline constexpr std::uint32_t cpuTypeI386 = 7;
inline constexpr std::uint32_t cpuTypeX86_64 = 0x01000007;
inline constexpr std::uint32_t cpuTypeArm = 12;
inline constexpr std::uint32_t cpuTypeArm64 = 0x0100000C;
inline constexpr std::uint32_t cpuTypeArm64_32 = 0x0200000C;
inline constexpr std::uint32_t cpuTypePowerPC = 18;
inline constexpr std::uint32_t cpuTypePowerPC64 = 0x01000012;
inline constexpr std::uint32_t capabilityMask = 0xFF000000;

struct CpuPair {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    bool operator==(const CpuPair&) const = default;
};

// The `count` bytes at `offset`, most significant first after reversing them when `little`;
// absent unless the whole range lies within `bytes`.
std::optional<std::uint64_t> number(std::string_view bytes, std::int64_t offset, int count, bool little);

// The architecture names the scanner trusts: i386, x86_64, x86_64h, arm64, arm64e. The subtype's
// capability bits (top 8) are ignored; every other combination has no name.
std::optional<std::string> architecture(std::uint32_t type, std::uint32_t subtype);

// A name for any CPU pair, as a lipo tool prints it: the trusted names, the other well-known ones
// (armv7, arm64_32, ppc, …), otherwise "cputype (T) cpusubtype (S)".
std::string displayName(std::uint32_t type, std::uint32_t subtype);

// The CPU pair for an architecture name accepted by displayName's well-known list; absent otherwise.
std::optional<CpuPair> cpuForName(std::string_view name);

// The CPU pair of a thin header: the four magics in both byte orders, at least 32 bytes for the
// 64-bit and 28 bytes for the 32-bit form. Absent for anything else.
std::optional<CpuPair> thin(std::string_view bytes);

// The fat magic in the first four bytes: its entry width and byte order. Absent for other magics.
struct FatFormat {
    bool little = false; // BE BA FE CA / BF BA FE CA
    bool is64 = false;   // CA FE BA BF / BF BA FE CA
    std::size_t entrySize() const { return is64 ? 32 : 20; }
};
std::optional<FatFormat> fatFormat(std::string_view head);

// One fat-table entry exactly as written (or the single slice of a thin file).
struct Slice {
    std::uint32_t cputype = 0;
    std::uint32_t cpusubtype = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t align = 0;
    std::string name; // displayName of the pair
};

// The `count` entries of a fat table whose bytes (from the magic on) are `table`; absent when the
// table is shorter than the entries need.
std::optional<std::vector<Slice>> fatEntries(std::string_view table, std::uint32_t count, FatFormat format);

inline constexpr std::uint32_t maxFatEntries = 32;

// The structure of a Mach-O file without judging it.
struct Layout {
    bool fat = false;
    FatFormat format;       // meaningful for fat files
    std::uint64_t fileSize = 0;
    std::uint64_t tableEnd = 0; // end of the fat table; 0 for thin files
    std::vector<Slice> slices;  // thin: one slice covering the whole file
};

// Reads the thin header or the fat table (1…32 entries that fit in the file). Absent for anything
// that is not a Mach-O file of either kind. Reads only the header bytes.
std::optional<Layout> readLayout(ByteSource& source);
// The fat part of readLayout, given the first (up to) 32 bytes already read and the file's size.
std::optional<Layout> readFatLayout(ByteSource& source, std::string_view head, std::uint64_t fileSize);
std::optional<Layout> readLayout(const std::filesystem::path& file);

// The bytes of a fat table for `slices` in the given format, without padding after the table.
std::string encodeFatTable(const std::vector<Slice>& slices, FatFormat format);

} // namespace MachOHeader

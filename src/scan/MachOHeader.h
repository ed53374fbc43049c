#pragma once
#include "platform/Result.h"
#include "scan/ByteSource.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Mach-O thin and Universal (fat) header formats and their one parser. Which CPUs the scan
// trusts by name is the architecture reader's judgement (MachOArchitectures); everything about the
// table's soundness is decided here, once.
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

inline constexpr std::uint32_t maxFatEntries = 32;

// Real Universal files align their slices to at most 2^15. Up to 2^20 is accepted; beyond that a
// rewrite without a slice would pad with more than a megabyte of zeros per slice, so such a file
// is refused by every reader alike: the scan never offers what the thinning cannot rewrite.
inline constexpr std::uint32_t maxAlignment = 20;

// The structure of a Mach-O file that passed every rule of `parse`.
struct Layout {
    bool fat = false;
    FatFormat format;       // meaningful for fat files
    std::uint64_t fileSize = 0;
    std::uint64_t tableEnd = 0; // end of the fat table; 0 for thin files
    std::vector<Slice> slices;  // thin: one slice covering the whole file
};

// Why `parse` refused a file; `slice` is the index of the table entry at fault, when one is.
struct ParseFailure {
    enum Kind {
        unreadable,           // the file could not be opened, measured or read
        notMachO,             // neither a thin header nor a fat magic
        entryCount,           // a fat table of 0 or more than 32 entries
        tableTruncated,       // the file ends inside the fat table
        sliceInsideTable,     // a slice starts before the table's end
        sliceOutsideFile,     // a slice starts or ends past the end of the file
        sliceTooSmall,        // a slice too short to hold a Mach-O header
        alignmentTooLarge,    // above 2^maxAlignment
        misaligned,           // the offset is no multiple of 2^align
        overlap,              // a slice shares bytes with an earlier one
        sliceHeaderDisagrees, // the slice's own header names another CPU pair than its entry
    };
    Kind kind = notMachO;
    std::optional<std::size_t> slice;

    // What is wrong, naming the slice by its entry number (from 1) when there is one.
    std::string text(bool english) const;
};

using Parsed = Result<Layout, ParseFailure>;

// The one reading of a thin or Universal Mach-O file that the scan, the thinning, the lipo
// stand-in and the signature checker share. A thin file of any CPU is one slice. A fat file needs
// 1…32 entries within the file, each slice after the table and inside the file, at least 28
// bytes, aligned to its own 2^align ≤ 2^maxAlignment, overlapping no earlier slice, and starting
// with a thin header of exactly its entry's CPU pair (capability bits included). Two entries may
// name the same architecture; whether to trust that is the reader's call. The first entry that
// breaks a rule is the failure; no layout is ever partial. Reads at most 32 bytes of a thin file
// and 32 + (8 + 32·n) + 32·n bytes of a fat file with n entries, never a slice's contents.
// Never throws.
Parsed parse(ByteSource& source);
Parsed parse(const std::filesystem::path& file);

// Asks the kernel to start reading the pages that hold the slice headers of the fat file open as
// `fd`, so that a parse soon after finds them in memory instead of waiting on the disk for each in
// turn. A hint only: it reads no more than the fat table and changes no result. Returns how many
// slice headers it asked for (0 for a thin file, anything else and a table of over 32 entries).
std::size_t adviseSliceHeaders(int fd);

// The bytes of a fat table for `slices` in the given format, without padding after the table.
std::string encodeFatTable(const std::vector<Slice>& slices, FatFormat format);

} // namespace MachOHeader

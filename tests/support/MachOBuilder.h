#pragma once
#include "scan/MachOHeader.h"

#include <cstdint>
#include <string>
#include <vector>

// Mach-O files made byte by byte, so that every rule of the header readers can be shown with a
// handful of bytes: thin headers of any width and byte order, and fat tables with chosen entries.
namespace MachOBuilder {

using MachOHeader::cpuTypeArm64;
using MachOHeader::cpuTypeI386;
using MachOHeader::cpuTypeX86_64;
inline constexpr std::uint32_t subtypeArm64 = 0;
inline constexpr std::uint32_t subtypeArm64e = 2;
inline constexpr std::uint32_t subtypeX86_64 = 3;
inline constexpr std::uint32_t subtypeX86_64h = 8;
inline constexpr std::uint32_t subtypeI386 = 3;

// A thin header naming (type, subtype), padded with zero bytes to `length` (which may also cut
// the header short).
std::string thin(std::uint32_t type, std::uint32_t subtype, std::size_t length = 4096, bool is64 = true,
                 bool little = true);

// A fat file: the table for `entries` in `format`, then each `slices[i]` written at entries[i].offset
// (zero bytes in between). The file ends at the last slice's end or at `minimumLength`.
std::string fat(const std::vector<MachOHeader::Slice>& entries, const std::vector<std::string>& slices,
                MachOHeader::FatFormat format = {}, std::size_t minimumLength = 0);

// Only a fat header announcing `count` entries (for count limits), padded to `length`.
std::string fatHeaderOnly(std::uint32_t count, std::size_t length, MachOHeader::FatFormat format = {});

// A Universal file of the given thin files, laid out like lipo does: each slice aligned to
// 2^align bytes after the table, entries taking their CPU pair from the slice's own header.
std::string universal(const std::vector<std::string>& thinFiles, MachOHeader::FatFormat format = {},
                      std::uint32_t align = 14);

// `thinBytes` with the subtype in its header replaced (for arm64e, x86_64h, capability bits).
std::string withSubtype(std::string thinBytes, std::uint32_t subtype);

} // namespace MachOBuilder

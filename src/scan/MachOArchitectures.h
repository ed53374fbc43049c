#pragma once
#include "scan/AppScan.h"
#include "scan/ByteSource.h"

#include <filesystem>
#include <optional>

// The fast path of architecture detection: reads only headers and never a slice's contents.
namespace MachOArchitectures {

// The architecture names of a thin or Universal Mach-O file; absent (never partial) for anything
// it cannot vouch for: whatever MachOHeader::parse refuses (unreadable or short files, unknown
// magics, fat tables with 0 or more than 32 entries, misplaced, misaligned — including alignments
// the thinning could not keep — or overlapping slices, a slice whose own header disagrees with its
// entry), CPUs without a trusted name and a name listed twice. Never throws. Reads at most 32 bytes
// of a thin file and 32 + (8 + 32·n) + 32·n bytes of a fat file with n slices. The file is always
// closed.
std::optional<ArchitectureSet> read(const std::filesystem::path& file);

// The same judgement over any byte source (lets a caller count or fake the reads).
std::optional<ArchitectureSet> read(ByteSource& source);

} // namespace MachOArchitectures

#pragma once
#include "scan/MachOHeader.h"

#include <set>
#include <string>
#include <optional>
#include <variant>
#include <vector>

// Removing slices from a Universal file: the one rule for which fat tables can be rewritten and
// the writer, shared by the lipo stand-in, the root-side helper and the cleaner's check before
// anything is queued, so that what one accepts the others accept too.
namespace MachOThinning {

// Real Universal files align their slices to at most 2^15; larger values are refused so that the
// padding between slices stays reasonable.
inline constexpr std::uint32_t maxAlignment = 20;

// Slices that leave the file, overlap, sit on the table or break (or exceed) their alignment.
bool consistent(const MachOHeader::Layout& layout);

// The new file: the kept slices, each at the next multiple of its alignment after the previous.
struct Plan {
    MachOHeader::FatFormat format;
    std::vector<MachOHeader::Slice> kept;   // as in the original file
    std::vector<MachOHeader::Slice> placed; // the same slices at their new offsets
};

// Why a file cannot be thinned.
struct Refused {
    enum Reason { notMachO, notFat, malformed, architectureMissing, nothingLeft } reason;
    std::string architecture; // the missing one, for architectureMissing
};

// The plan for removing `remove` from the file with `layout` (absent: not a Mach-O file), or the
// reason it is refused.
std::variant<Plan, Refused> plan(const std::optional<MachOHeader::Layout>& layout, const std::set<std::string>& remove);

// The refusal as a lipo tool words it, naming `file`.
std::string describe(const Refused& refused, const std::string& file);

// Writes the thinned file to `out` (at its current position, normally an empty file), reading the
// slices from `in`. False on any read or write failure.
bool write(int in, const Plan& plan, int out);

} // namespace MachOThinning

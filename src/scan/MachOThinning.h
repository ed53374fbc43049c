#pragma once
#include "scan/MachOHeader.h"

#include <set>
#include <string>
#include <optional>
#include <vector>

// Removing slices from a Universal file: the plan and the writer, shared by the lipo stand-in,
// the change library (in-process and in the root-side helper) and the cleaner's check before
// anything is queued. Which tables are sound is MachOHeader::parse's rule alone, the same one the
// scan reads by, so that what one accepts the others accept too.
namespace MachOThinning {

// The new file: the kept slices, each at the next multiple of its alignment after the previous.
struct Plan {
    MachOHeader::FatFormat format;
    std::vector<MachOHeader::Slice> kept;   // as in the original file
    std::vector<MachOHeader::Slice> placed; // the same slices at their new offsets
};

// Why a file cannot be thinned.
struct Refused {
    enum Reason { notMachO, notFat, malformed, architectureMissing, nothingLeft } reason;
    std::string architecture;                        // the missing one, for architectureMissing
    std::optional<MachOHeader::ParseFailure> failure; // what the parse refused, for notMachO and malformed
};

// The plan for removing `remove` from the file `parsed` describes, or the reason it is refused.
Result<Plan, Refused> plan(const MachOHeader::Parsed& parsed, const std::set<std::string>& remove);

// The refusal as a lipo tool words it, naming `file`, followed by the parse's own reason (in
// German or English) when it says more than the wording.
std::string describe(const Refused& refused, const std::string& file, bool english);

// Writes the thinned file to `out` (at its current position, normally an empty file), reading the
// slices from `in`. False on any read or write failure.
bool write(int in, const Plan& plan, int out);

} // namespace MachOThinning

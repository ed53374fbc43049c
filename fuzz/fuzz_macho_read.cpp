// The Mach-O architecture reader on arbitrary bytes given as a file. Besides not crashing, the
// answer must not depend on how the bytes are reached (file or memory), must never be an empty
// set, and must only contain names the reader trusts; it must vouch for exactly the files the
// header parser accepts with trusted, distinct names only.
#include "FuzzSupport.h"

#include "scan/MachOArchitectures.h"
#include "scan/MachOHeader.h"

#include <set>

using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto file = FuzzSupport::writeScratch("macho", bytes);

    const auto fromFile = MachOArchitectures::read(file);
    MemoryByteSource memory(bytes);
    const auto fromMemory = MachOArchitectures::read(memory);
    require(fromFile == fromMemory, "file and memory readings differ");

    const auto parsed = MachOHeader::parse(file);
    const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
    bool vouchable = layout != nullptr;
    std::set<std::string> seen;
    for (std::size_t i = 0; layout && i < layout->slices.size(); ++i) {
        const auto name = MachOHeader::architecture(layout->slices[i].cputype, layout->slices[i].cpusubtype);
        vouchable = vouchable && name && seen.insert(*name).second;
    }
    require(fromFile.has_value() == vouchable, "the reader and the header parser judge the file differently");
    if (!fromFile)
        return 0;

    require(!fromFile->empty(), "a present answer is empty");
    for (const auto& name : *fromFile)
        require(name == "i386" || name == "x86_64" || name == "x86_64h" || name == "arm64" || name == "arm64e",
                "an untrusted architecture name");

    require(layout->slices.size() == fromFile->size(), "slice count differs from the answer");
    for (const auto& slice : layout->slices)
        require(fromFile->count(slice.name) == 1, "a slice name missing from the answer");
    // Bounded reading: never the slices' contents.
    require(memory.bytesRead() <= 32 + (8 + 32 * 32) + 32 * 32, "read more than the headers");
    return 0;
}

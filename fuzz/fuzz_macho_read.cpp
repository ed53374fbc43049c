// The Mach-O architecture reader on arbitrary bytes given as a file. Besides not crashing, the
// answer must not depend on how the bytes are reached (file or memory), must never be an empty
// set, and must only contain names the reader trusts; the header parser must agree with it.
#include "FuzzSupport.h"

#include "scan/MachOArchitectures.h"
#include "scan/MachOHeader.h"

using FuzzSupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto file = FuzzSupport::writeScratch("macho", bytes);

    const auto fromFile = MachOArchitectures::read(file);
    MemoryByteSource memory(bytes);
    const auto fromMemory = MachOArchitectures::read(memory);
    require(fromFile == fromMemory, "file and memory readings differ");
    if (!fromFile)
        return 0;

    require(!fromFile->empty(), "a present answer is empty");
    for (const auto& name : *fromFile)
        require(name == "i386" || name == "x86_64" || name == "x86_64h" || name == "arm64" || name == "arm64e",
                "an untrusted architecture name");

    // What the reader vouches for, the plain header parser must see the same way.
    const auto layout = MachOHeader::readLayout(file);
    require(layout.has_value(), "reader accepted what the header parser refuses");
    require(layout->slices.size() == fromFile->size(), "slice count differs from the answer");
    for (const auto& slice : layout->slices)
        require(fromFile->count(slice.name) == 1, "a slice name missing from the answer");
    // Bounded reading: never the slices' contents.
    require(memory.bytesRead() <= 32 + (8 + 32 * 32) + 32 * 32, "read more than the headers");
    return 0;
}

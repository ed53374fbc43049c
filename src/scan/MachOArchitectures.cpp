#include "scan/MachOArchitectures.h"

#include "scan/MachOHeader.h"

namespace MachOArchitectures {

std::optional<ArchitectureSet> read(ByteSource& source)
{
    const auto parsed = MachOHeader::parse(source);
    if (!parsed)
        return std::nullopt;
    // A sound table is not enough: the scan vouches only for CPUs it knows by name, each once.
    ArchitectureSet names;
    for (const auto& slice : parsed->slices) {
        const auto name = MachOHeader::architecture(slice.cputype, slice.cpusubtype);
        if (!name || !names.insert(*name).second)
            return std::nullopt;
    }
    return names;
}

std::optional<ArchitectureSet> read(const std::filesystem::path& file)
{
    FileByteSource source(file);
    if (!source.isOpen())
        return std::nullopt;
    return read(source);
}

} // namespace MachOArchitectures

#include "scan/MachOArchitectures.h"

#include "scan/MachOHeader.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace MachOArchitectures {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>; // [start, end)

bool overlapsAny(const std::vector<Range>& taken, Range range)
{
    return std::any_of(taken.begin(), taken.end(), [&](const Range& earlier) {
        if (earlier.first == earlier.second)
            return false;
        return earlier.first < range.second && range.first < earlier.second;
    });
}

// The table's promises about one slice, checked before anything of the slice is read.
bool placementIsSound(const MachOHeader::Slice& slice, std::uint64_t tableEnd, std::uint64_t fileSize)
{
    return slice.offset >= tableEnd && slice.offset <= fileSize && slice.size >= 28
        && fileSize - slice.offset >= slice.size && slice.align <= 62
        && slice.offset % (std::uint64_t{1} << slice.align) == 0;
}

// The slice's own header must name exactly the CPU pair of its entry, capability bits included.
bool sliceHeaderAgrees(ByteSource& source, const MachOHeader::Slice& slice)
{
    const auto head = source.read(slice.offset, static_cast<std::size_t>(std::min<std::uint64_t>(slice.size, 32)));
    if (!head)
        return false;
    const auto cpu = MachOHeader::thin(*head);
    return cpu && cpu->type == slice.cputype && cpu->subtype == slice.cpusubtype;
}

std::optional<ArchitectureSet> readFat(ByteSource& source, const std::string& head, std::uint64_t fileSize)
{
    const auto layout = MachOHeader::readFatLayout(source, head, fileSize);
    if (!layout)
        return std::nullopt;
    ArchitectureSet names;
    std::vector<Range> taken;
    for (const auto& slice : layout->slices) {
        if (!placementIsSound(slice, layout->tableEnd, fileSize))
            return std::nullopt;
        const auto name = MachOHeader::architecture(slice.cputype, slice.cpusubtype);
        const Range range{slice.offset, slice.offset + slice.size};
        if (!name || names.contains(*name) || overlapsAny(taken, range))
            return std::nullopt;
        if (!sliceHeaderAgrees(source, slice))
            return std::nullopt;
        names.insert(*name);
        taken.push_back(range);
    }
    return names;
}

} // namespace

std::optional<ArchitectureSet> read(ByteSource& source)
{
    const auto fileSize = source.size();
    if (!fileSize)
        return std::nullopt;
    const auto head = source.read(0, 32);
    if (!head)
        return std::nullopt;
    if (const auto cpu = MachOHeader::thin(*head))
        if (const auto name = MachOHeader::architecture(cpu->type, cpu->subtype))
            return ArchitectureSet{*name};
    return readFat(source, *head, *fileSize);
}

std::optional<ArchitectureSet> read(const std::filesystem::path& file)
{
    FileByteSource source(file);
    if (!source.isOpen())
        return std::nullopt;
    return read(source);
}

} // namespace MachOArchitectures

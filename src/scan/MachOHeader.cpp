#include "scan/MachOHeader.h"

#include <array>

namespace MachOHeader {
namespace {

constexpr std::uint32_t subtypeMask = 0x00FFFFFF;

struct KnownArchitecture {
    const char* name;
    std::uint32_t type;
    std::uint32_t subtype;
    bool trusted; // named by the scanner; the others only by the tool
};

constexpr std::array<KnownArchitecture, 16> knownArchitectures{{
    {"i386", cpuTypeI386, 3, true},
    {"x86_64", cpuTypeX86_64, 3, true},
    {"x86_64h", cpuTypeX86_64, 8, true},
    {"arm64", cpuTypeArm64, 0, true},
    {"arm64e", cpuTypeArm64, 2, true},
    {"arm64_32", cpuTypeArm64_32, 1, false},
    {"armv6", cpuTypeArm, 6, false},
    {"armv7", cpuTypeArm, 9, false},
    {"armv7s", cpuTypeArm, 11, false},
    {"armv7k", cpuTypeArm, 12, false},
    {"armv6m", cpuTypeArm, 14, false},
    {"armv7m", cpuTypeArm, 15, false},
    {"armv7em", cpuTypeArm, 16, false},
    {"ppc", cpuTypePowerPC, 0, false},
    {"ppc64", cpuTypePowerPC64, 0, false},
    {"arm64", cpuTypeArm64, 1, false}, // arm64 "v8" subtype; lipo calls it arm64 as well
}};

bool startsWith(std::string_view bytes, std::array<unsigned char, 4> magic)
{
    if (bytes.size() < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (static_cast<unsigned char>(bytes[i]) != magic[i])
            return false;
    return true;
}

void appendNumber(std::string& out, std::uint64_t value, int count, bool little)
{
    for (int i = 0; i < count; ++i) {
        const int shift = little ? 8 * i : 8 * (count - 1 - i);
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

} // namespace

std::optional<std::uint64_t> number(std::string_view bytes, std::int64_t offset, int count, bool little)
{
    if (offset < 0 || count < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > bytes.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t index = static_cast<std::size_t>(offset) + static_cast<std::size_t>(little ? count - 1 - i : i);
        value = value * 256 + static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

std::optional<std::string> architecture(std::uint32_t type, std::uint32_t subtype)
{
    for (const auto& known : knownArchitectures)
        if (known.trusted && known.type == type && known.subtype == (subtype & subtypeMask))
            return known.name;
    return std::nullopt;
}

std::string displayName(std::uint32_t type, std::uint32_t subtype)
{
    for (const auto& known : knownArchitectures)
        if (known.type == type && known.subtype == (subtype & subtypeMask))
            return known.name;
    return "cputype (" + std::to_string(type) + ") cpusubtype (" + std::to_string(subtype & subtypeMask) + ")";
}

std::optional<CpuPair> cpuForName(std::string_view name)
{
    for (const auto& known : knownArchitectures)
        if (name == known.name)
            return CpuPair{known.type, known.subtype};
    return std::nullopt;
}

std::optional<CpuPair> thin(std::string_view bytes)
{
    bool little = false;
    std::size_t minimum = 0;
    if (startsWith(bytes, {0xCF, 0xFA, 0xED, 0xFE})) {
        little = true;
        minimum = 32;
    } else if (startsWith(bytes, {0xCE, 0xFA, 0xED, 0xFE})) {
        little = true;
        minimum = 28;
    } else if (startsWith(bytes, {0xFE, 0xED, 0xFA, 0xCF})) {
        minimum = 32;
    } else if (startsWith(bytes, {0xFE, 0xED, 0xFA, 0xCE})) {
        minimum = 28;
    } else {
        return std::nullopt;
    }
    if (bytes.size() < minimum)
        return std::nullopt;
    const auto type = number(bytes, 4, 4, little);
    const auto subtype = number(bytes, 8, 4, little);
    if (!type || !subtype)
        return std::nullopt;
    return CpuPair{static_cast<std::uint32_t>(*type), static_cast<std::uint32_t>(*subtype)};
}

std::optional<FatFormat> fatFormat(std::string_view head)
{
    if (startsWith(head, {0xCA, 0xFE, 0xBA, 0xBE}))
        return FatFormat{false, false};
    if (startsWith(head, {0xCA, 0xFE, 0xBA, 0xBF}))
        return FatFormat{false, true};
    if (startsWith(head, {0xBE, 0xBA, 0xFE, 0xCA}))
        return FatFormat{true, false};
    if (startsWith(head, {0xBF, 0xBA, 0xFE, 0xCA}))
        return FatFormat{true, true};
    return std::nullopt;
}

std::optional<std::vector<Slice>> fatEntries(std::string_view table, std::uint32_t count, FatFormat format)
{
    const int width = format.is64 ? 8 : 4;
    std::vector<Slice> slices;
    slices.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t base = 8 + static_cast<std::int64_t>(i) * static_cast<std::int64_t>(format.entrySize());
        const auto type = number(table, base, 4, format.little);
        const auto subtype = number(table, base + 4, 4, format.little);
        const auto offset = number(table, base + 8, width, format.little);
        const auto size = number(table, base + 8 + width, width, format.little);
        const auto align = number(table, base + 8 + 2 * width, 4, format.little);
        if (!type || !subtype || !offset || !size || !align)
            return std::nullopt;
        Slice slice;
        slice.cputype = static_cast<std::uint32_t>(*type);
        slice.cpusubtype = static_cast<std::uint32_t>(*subtype);
        slice.offset = *offset;
        slice.size = *size;
        slice.align = static_cast<std::uint32_t>(*align);
        slice.name = displayName(slice.cputype, slice.cpusubtype);
        slices.push_back(std::move(slice));
    }
    return slices;
}

std::optional<Layout> readLayout(ByteSource& source)
{
    const auto fileSize = source.size();
    if (!fileSize)
        return std::nullopt;
    const auto head = source.read(0, 32);
    if (!head)
        return std::nullopt;

    Layout layout;
    layout.fileSize = *fileSize;
    if (const auto cpu = thin(*head)) {
        layout.slices.push_back(Slice{cpu->type, cpu->subtype, 0, *fileSize, 0, displayName(cpu->type, cpu->subtype)});
        return layout;
    }

    return readFatLayout(source, *head, *fileSize);
}

std::optional<Layout> readFatLayout(ByteSource& source, std::string_view head, std::uint64_t fileSize)
{
    const auto format = fatFormat(head);
    if (!format)
        return std::nullopt;
    const auto count = number(head, 4, 4, format->little);
    if (!count || *count < 1 || *count > maxFatEntries)
        return std::nullopt;
    const std::uint64_t tableEnd = 8 + *count * format->entrySize();
    if (fileSize < tableEnd)
        return std::nullopt;
    const auto table = source.read(0, static_cast<std::size_t>(tableEnd));
    if (!table)
        return std::nullopt;
    auto slices = fatEntries(*table, static_cast<std::uint32_t>(*count), *format);
    if (!slices)
        return std::nullopt;
    Layout layout;
    layout.fat = true;
    layout.format = *format;
    layout.fileSize = fileSize;
    layout.tableEnd = tableEnd;
    layout.slices = std::move(*slices);
    return layout;
}

std::optional<Layout> readLayout(const std::filesystem::path& file)
{
    FileByteSource source(file);
    if (!source.isOpen())
        return std::nullopt;
    return readLayout(source);
}

std::string encodeFatTable(const std::vector<Slice>& slices, FatFormat format)
{
    static constexpr std::array<unsigned char, 4> bigMagic32{0xCA, 0xFE, 0xBA, 0xBE};
    static constexpr std::array<unsigned char, 4> bigMagic64{0xCA, 0xFE, 0xBA, 0xBF};
    const auto& magic = format.is64 ? bigMagic64 : bigMagic32;
    std::string out;
    // The magic is written in file order; in the little-endian forms it appears byte-reversed.
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(magic[format.little ? 3 - i : i]));
    appendNumber(out, slices.size(), 4, format.little);
    const int width = format.is64 ? 8 : 4;
    for (const auto& slice : slices) {
        appendNumber(out, slice.cputype, 4, format.little);
        appendNumber(out, slice.cpusubtype, 4, format.little);
        appendNumber(out, slice.offset, width, format.little);
        appendNumber(out, slice.size, width, format.little);
        appendNumber(out, slice.align, 4, format.little);
        if (format.is64)
            appendNumber(out, 0, 4, format.little);
    }
    return out;
}

} // namespace MachOHeader

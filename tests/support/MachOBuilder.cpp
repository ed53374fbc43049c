/*
 * Assembles Mach-O images in memory as byte strings. Thin headers are written field by field with
 * putNumber, while fat tables come from MachOHeader::encodeFatTable and get the slices laid over
 * them. universal() works out aligned offsets and hands its entries to fat(), so both place slices
 * the same way.
 */
#include "support/MachOBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace MachOBuilder {
namespace {

// Bytes past the end of the string are skipped; the string does not grow. In four big-endian bytes
// 0x01000007 uses shifts 24, 16, 8, 0 and becomes 01 00 00 07; little-endian gives 07 00 00 01.
void putNumber(std::string& bytes, std::size_t offset, std::uint64_t value, int count, bool little)
{
    for (int i = 0; i < count; ++i) {
        const int shift = little ? 8 * i : 8 * (count - 1 - i);
        if (offset + static_cast<std::size_t>(i) < bytes.size())
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
    }
}

bool isLittleThin(const std::string& bytes)
{
    // The little-endian magics begin with CF or CE in file order.
    if (bytes.empty())
        return false;
    const auto first = static_cast<unsigned char>(bytes[0]);
    return first == 0xCF || first == 0xCE;
}

} // namespace

std::string thin(std::uint32_t type, std::uint32_t subtype, std::size_t length, bool is64, bool little)
{
    std::string bytes(std::max<std::size_t>(length, 32), '\0');
    const std::uint32_t magic = is64 ? 0xFEEDFACF : 0xFEEDFACE;
    putNumber(bytes, 0, magic, 4, little);
    putNumber(bytes, 4, type, 4, little);
    putNumber(bytes, 8, subtype, 4, little);
    putNumber(bytes, 12, 2, 4, little); // MH_EXECUTE
    bytes.resize(length);
    return bytes;
}

std::string fat(const std::vector<MachOHeader::Slice>& entries, const std::vector<std::string>& slices,
                MachOHeader::FatFormat format, std::size_t minimumLength)
{
    std::string bytes = MachOHeader::encodeFatTable(entries, format);
    // Entries and slices pair by index, and extras on either side are not placed. The table is
    // already encoded, so an entry's size may differ from its slice, and a slice at a low offset
    // overwrites the table.
    for (std::size_t i = 0; i < slices.size() && i < entries.size(); ++i) {
        const std::size_t offset = static_cast<std::size_t>(entries[i].offset);
        if (bytes.size() < offset + slices[i].size())
            bytes.resize(offset + slices[i].size(), '\0');
        bytes.replace(offset, slices[i].size(), slices[i]);
    }
    if (bytes.size() < minimumLength)
        bytes.resize(minimumLength, '\0');
    return bytes;
}

std::string fatHeaderOnly(std::uint32_t count, std::size_t length, MachOHeader::FatFormat format)
{
    std::string bytes = MachOHeader::encodeFatTable({}, format);
    putNumber(bytes, 4, count, 4, format.little);
    // The larger of the two lengths wins, so `length` can pad the header but not cut it.
    bytes.resize(std::max(length, bytes.size()), '\0');
    return bytes;
}

std::string universal(const std::vector<std::string>& thinFiles, MachOHeader::FatFormat format, std::uint32_t align)
{
    std::vector<MachOHeader::Slice> entries;
    std::uint64_t cursor = 8 + thinFiles.size() * format.entrySize();
    const std::uint64_t alignment = std::uint64_t{1} << align;
    for (const auto& file : thinFiles) {
        const auto cpu = MachOHeader::thin(file);
        if (!cpu)
            throw std::invalid_argument("not a thin Mach-O file");
        // Rounds up to a multiple of the alignment: with align 14 (16384 bytes) a cursor of 48
        // becomes 16384, and after a 20000-byte slice 36384 becomes 49152.
        cursor = (cursor + alignment - 1) / alignment * alignment;
        entries.push_back({cpu->type, cpu->subtype, cursor, file.size(), align, {}});
        cursor += file.size();
    }
    return fat(entries, thinFiles, format);
}

std::string withSubtype(std::string thinBytes, std::uint32_t subtype)
{
    // The subtype has to be stored in the header's own byte order, which is read back from the
    // magic.
    putNumber(thinBytes, 8, subtype, 4, isLittleThin(thinBytes));
    return thinBytes;
}

} // namespace MachOBuilder

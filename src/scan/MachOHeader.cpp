/*
 * Decodes thin and fat Mach-O headers from a byte source, checks them, and writes fat tables back
 * out. parse() reads the first 32 bytes and tries a thin header; failing that, parseFat() reads
 * the whole table, and each entry must pass placementFault() before its slice's header is read and
 * compared. Integers are decoded through number(), which checks bounds, so short input shows up as
 * an absent value. One table of known CPUs serves the lookups in both directions, from pair to
 * name and from name to pair.
 */
#include "scan/MachOHeader.h"

#include "platform/AppText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace MachOHeader {
namespace {

// Drops the top eight capability bits before a lookup: subtype 0x80000002 becomes 2, which with
// the arm64 type is arm64e.
constexpr std::uint32_t subtypeMask = 0x00FFFFFF;

struct KnownArchitecture {
    const char* name;
    std::uint32_t type;
    std::uint32_t subtype;
    bool trusted; // named by the scanner; the others only by the tool
};

// Order matters to cpuForName(), which takes the first row with a name: "arm64" gives subtype 0
// because the row with subtype 1 comes last.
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
    // The cast is needed because char may be signed, and a byte such as 0xCF would then compare as
    // a negative number.
    for (std::size_t i = 0; i < 4; ++i)
        if (static_cast<unsigned char>(bytes[i]) != magic[i])
            return false;
    return true;
}

void appendNumber(std::string& out, std::uint64_t value, int count, bool little)
{
    for (int i = 0; i < count; ++i) {
        // With a count of 4, the value 0x0102 is written as 00 00 01 02, or as 02 01 00 00 when
        // little.
        const int shift = little ? 8 * i : 8 * (count - 1 - i);
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

} // namespace

std::optional<std::uint64_t> number(std::string_view bytes, std::int64_t offset, int count, bool little)
{
    // The sign checks come first, since a negative offset cast to unsigned would become huge and
    // the sum could wrap back into range.
    if (offset < 0 || count < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > bytes.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        // Little-endian input is walked from its last byte: 07 00 00 01 is taken as 01, 00, 00, 07
        // and gives 0x01000007.
        const std::size_t index = static_cast<std::size_t>(offset) + static_cast<std::size_t>(little ? count - 1 - i : i);
        value = value * 256 + static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

std::optional<std::string> architecture(std::uint32_t type, std::uint32_t subtype)
{
    // Untrusted rows are skipped, so arm64 with subtype 1 has no name here although displayName()
    // calls it arm64.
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
    // The magics are compared as bytes in file order, so the result does not depend on the host's
    // byte order.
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
    // The subtype keeps its capability bits; sliceHeaderAgrees() relies on that for its exact
    // comparison.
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

namespace {

// The `count` entries of the table whose bytes (from the magic on) are `table`, which holds them all.
std::vector<Slice> fatEntries(std::string_view table, std::uint32_t count, FatFormat format)
{
    const int width = format.is64 ? 8 : 4;
    std::vector<Slice> slices;
    slices.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries follow the eight bytes of magic and count: in the 32-bit format, entry 2 starts
        // at 8 + 2 * 20 = 48.
        const std::int64_t base = 8 + static_cast<std::int64_t>(i) * static_cast<std::int64_t>(format.entrySize());
        Slice slice;
        slice.cputype = static_cast<std::uint32_t>(number(table, base, 4, format.little).value_or(0));
        slice.cpusubtype = static_cast<std::uint32_t>(number(table, base + 4, 4, format.little).value_or(0));
        slice.offset = number(table, base + 8, width, format.little).value_or(0);
        slice.size = number(table, base + 8 + width, width, format.little).value_or(0);
        // The alignment follows two fields of `width` bytes: at base + 16 in the 32-bit format and
        // at base + 24 in the 64-bit one.
        slice.align = static_cast<std::uint32_t>(number(table, base + 8 + 2 * width, 4, format.little).value_or(0));
        slice.name = displayName(slice.cputype, slice.cpusubtype);
        slices.push_back(std::move(slice));
    }
    return slices;
}

// The rules one entry must meet before anything of its slice is read, given the entries before it.
std::optional<ParseFailure::Kind> placementFault(const Slice& slice, const std::vector<Slice>& earlier, std::uint64_t tableEnd,
                                                 std::uint64_t fileSize)
{
    if (slice.offset < tableEnd)
        return ParseFailure::sliceInsideTable;
    // Subtracting instead of adding offset and size avoids an overflow with huge table values; the
    // first test keeps the subtraction from going below zero.
    if (slice.offset > fileSize || fileSize - slice.offset < slice.size)
        return ParseFailure::sliceOutsideFile;
    if (slice.size < 28)
        return ParseFailure::sliceTooSmall;
    // This must precede the next test, because shifting a 64-bit value by 64 or more is undefined.
    if (slice.align > maxAlignment)
        return ParseFailure::alignmentTooLarge;
    // An align of 14 asks for multiples of 16384, so offset 32768 passes and 20000 does not.
    if (slice.offset % (std::uint64_t{1} << slice.align) != 0)
        return ParseFailure::misaligned;
    // Ranges are half-open, so a slice may start exactly where another ends. The sums cannot wrap,
    // because both slices are already known to lie inside the file.
    for (const auto& before : earlier)
        if (before.offset < slice.offset + slice.size && slice.offset < before.offset + before.size)
            return ParseFailure::overlap;
    return std::nullopt;
}

// A slice is what its entry says only when its own header names the same CPU pair, bit for bit.
bool sliceHeaderAgrees(ByteSource& source, const Slice& slice)
{
    // A slice of 28 to 31 bytes yields a shorter head, which can still hold a 32-bit header but
    // fails thin()'s minimum for a 64-bit one.
    const auto head = source.read(slice.offset, static_cast<std::size_t>(std::min<std::uint64_t>(slice.size, 32)));
    if (!head)
        return false;
    const auto cpu = thin(*head);
    return cpu && cpu->type == slice.cputype && cpu->subtype == slice.cpusubtype;
}

Parsed parseFat(ByteSource& source, std::string_view head, std::uint64_t fileSize)
{
    const auto format = fatFormat(head);
    if (!format)
        return ParseFailure{ParseFailure::notMachO, {}};
    const auto count = number(head, 4, 4, format->little);
    // A head with the magic but fewer than eight bytes has no count and fails here as well. The
    // upper limit also bounds the table read below to 8 + 32 * 32 = 1032 bytes.
    if (!count || *count < 1 || *count > maxFatEntries)
        return ParseFailure{ParseFailure::entryCount, {}};
    const std::uint64_t tableEnd = 8 + *count * format->entrySize();
    if (fileSize < tableEnd)
        return ParseFailure{ParseFailure::tableTruncated, {}};
    const auto table = source.read(0, static_cast<std::size_t>(tableEnd));
    if (!table)
        return ParseFailure{ParseFailure::unreadable, {}};
    // The read can still come up short after the size check, for instance when the file shrinks in
    // between. fatEntries() needs the whole table.
    if (table->size() < tableEnd)
        return ParseFailure{ParseFailure::tableTruncated, {}};

    Layout layout;
    layout.fat = true;
    layout.format = *format;
    layout.fileSize = fileSize;
    layout.tableEnd = tableEnd;
    for (auto& slice : fatEntries(*table, static_cast<std::uint32_t>(*count), *format)) {
        // Every earlier entry was accepted, so the number of stored slices is also the index of
        // the current entry.
        const std::size_t index = layout.slices.size();
        // Placement is judged first, so that a header is read only from a slice known to lie
        // inside the file and to hold at least 28 bytes.
        if (const auto fault = placementFault(slice, layout.slices, tableEnd, fileSize))
            return ParseFailure{*fault, index};
        if (!sliceHeaderAgrees(source, slice))
            return ParseFailure{ParseFailure::sliceHeaderDisagrees, index};
        layout.slices.push_back(std::move(slice));
    }
    return layout;
}

} // namespace

std::string ParseFailure::text(bool english) const
{
    struct Wording {
        const char* de;
        const char* en;
    };
    // In the order of ParseFailure::Kind.
    static constexpr std::array<Wording, 11> wordings{{
        {"Datei nicht lesbar", "the file cannot be read"},
        {"keine Mach-O-Datei", "not a Mach-O file"},
        {"die Fat-Tabelle nennt nicht 1 bis 32 Slices", "the fat table does not list 1 to 32 slices"},
        {"die Datei endet in ihrer Fat-Tabelle", "the file ends inside its fat table"},
        {"beginnt in der Fat-Tabelle", "starts inside the fat table"},
        {"reicht über das Dateiende hinaus", "reaches past the end of the file"},
        {"ist zu kurz für einen Mach-O-Header", "is too short for a Mach-O header"},
        {"Ausrichtung über 2^", "alignment above 2^"},
        {"liegt nicht auf seiner Ausrichtung", "does not start on its alignment"},
        {"überlappt einen früheren Slice", "overlaps an earlier slice"},
        {"sein eigener Header nennt eine andere CPU als sein Eintrag", "its own header names another CPU than its entry"},
    }};
    // This catches a missing or surplus wording when a kind is added at the end, but not a wrong
    // order. A kind added after sliceHeaderDisagrees must be named here instead.
    static_assert(wordings.size() == sliceHeaderDisagrees + 1);
    std::string what = AppText::choose(english, wordings[kind].de, wordings[kind].en);
    // This wording ends in "2^" and is completed by the limit, giving 2^20.
    if (kind == alignmentTooLarge)
        what += std::to_string(maxAlignment);
    if (!slice)
        return what;
    return "Slice " + std::to_string(*slice + 1) + ": " + what;
}

Parsed parse(ByteSource& source)
{
    const auto fileSize = source.size();
    if (!fileSize)
        return ParseFailure{ParseFailure::unreadable, {}};
    const auto head = source.read(0, 32);
    if (!head)
        return ParseFailure{ParseFailure::unreadable, {}};
    // A file with a thin magic that is too short for its header falls through to parseFat(), which
    // reports notMachO.
    if (const auto cpu = thin(*head)) {
        Layout layout;
        layout.fileSize = *fileSize;
        // The single slice starts at 0 with align 0, that is 2^0 = 1, and spans the file, so
        // callers can treat thin and fat layouts alike.
        layout.slices.push_back(Slice{cpu->type, cpu->subtype, 0, *fileSize, 0, displayName(cpu->type, cpu->subtype)});
        return layout;
    }
    return parseFat(source, *head, *fileSize);
}

Parsed parse(const std::filesystem::path& file)
{
    FileByteSource source(file);
    if (!source.isOpen())
        return ParseFailure{ParseFailure::unreadable, {}};
    return parse(source);
}

std::size_t adviseSliceHeaders(int fd)
{
    // Sized for the largest accepted table, 32 entries of 32 bytes after the eight-byte head.
    std::array<char, 8 + maxFatEntries * 32> bytes{};
    // One attempt is enough for a hint: after a short read, number() is absent for offsets beyond
    // the bytes received and those entries are skipped.
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    if (got < 8)
        return 0;
    const std::string_view table(bytes.data(), static_cast<std::size_t>(got));
    const auto format = fatFormat(table);
    const auto count = format ? number(table, 4, 4, format->little) : std::nullopt;
    // A present count implies a present format, so the format can be dereferenced from here on.
    if (!count || *count > maxFatEntries)
        return 0;
    const int width = format->is64 ? 8 : 4;
    std::size_t asked = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        // The first 8 skips the magic and count, the second the entry's CPU pair.
        const auto offset = number(table, static_cast<std::int64_t>(8 + i * format->entrySize() + 8), width, format->little);
        // The offsets are unchecked table values, so those that do not fit off_t are left out.
        // posix_fadvise returns an error number directly, and zero means the hint was accepted.
        if (offset && *offset <= static_cast<std::uint64_t>(INT64_MAX)
            && ::posix_fadvise(fd, static_cast<off_t>(*offset), 32, POSIX_FADV_WILLNEED) == 0)
            ++asked;
    }
    return asked;
}

// Writes the slices in the order given and checks none of parse()'s rules. In the 32-bit format
// offsets and sizes must fit in 32 bits, since appendNumber() writes only the low bytes.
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
        // The 64-bit entry ends in four more bytes, written as zero, which bring it to the 32
        // bytes entrySize() counts: 4 + 4 + 8 + 8 + 4 + 4.
        if (format.is64)
            appendNumber(out, 0, 4, format.little);
    }
    return out;
}

} // namespace MachOHeader

/*
 * Takes slices out of a fat Mach-O file in two steps. plan turns a parsed layout and a set of
 * names into a Plan or a Refused without touching a file; write then sends the fat table, the zero
 * padding and the slice bytes to the output in file order. The two lists of a Plan run in
 * parallel, kept saying where to read a slice and placed where it lands, so an index must mean the
 * same slice in both. describe turns a refusal into text.
 */
#include "scan/MachOThinning.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace MachOThinning {
namespace {

// A single write may take fewer bytes than offered, so it repeats from where the last one stopped.
// An interrupted call is retried; a result of 0 counts as failure, so the loop cannot spin without
// progress.
bool writeAll(int fd, const char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One shared 64 KiB block of zeros serves every call: a count of 150000 goes out as 65536, 65536
// and 18928 bytes. A count of 0 writes nothing and succeeds.
bool writeZeros(int fd, std::uint64_t count)
{
    static const std::string zeros(1 << 16, '\0');
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        if (!writeAll(fd, zeros.data(), chunk))
            return false;
        count -= chunk;
    }
    return true;
}

// Copies `size` bytes from `offset` of `in` to the current end of `out`, in the kernel where possible.
bool copyRange(int in, std::uint64_t offset, std::uint64_t size, int out)
{
    loff_t from = static_cast<loff_t>(offset);
    while (size > 0) {
        // The kernel advances `from` itself, and the null output offset makes it use and move the
        // file position of `out`. After a partial copy the fallback below therefore carries on at
        // the right place on both sides.
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size -= static_cast<std::uint64_t>(n);
    }
    if (size == 0)
        return true;
    // Only where the kernel could not copy (another file system, an old kernel): a buffer costs a
    // clear of its pages, which a run that thins hundreds of binaries should not pay each time.
    std::string buffer(1 << 20, '\0');
    while (size > 0) {
        const ssize_t n = ::pread(in, buffer.data(), std::min<std::uint64_t>(size, buffer.size()), from);
        if (n < 0 && errno == EINTR)
            continue;
        // Reaching the end of the input while bytes are still owed means the slice is shorter than
        // stated, which is a failure.
        if (n <= 0 || !writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return false;
        from += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

Result<Plan, Refused> plan(const MachOHeader::Parsed& parsed, const std::set<std::string>& remove)
{
    if (!parsed) {
        const auto& failure = parsed.failure();
        const bool noMachO = failure.kind == MachOHeader::ParseFailure::unreadable ||
                             failure.kind == MachOHeader::ParseFailure::notMachO;
        return Refused{noMachO ? Refused::notMachO : Refused::malformed, {}, failure};
    }
    const auto& layout = parsed.value();
    if (!layout.fat)
        return Refused{Refused::notFat, {}, {}};

    Plan result;
    result.format = layout.format;
    std::set<std::string> found;
    for (const auto& slice : layout.slices) {
        if (remove.count(slice.name))
            found.insert(slice.name);
        else
            result.kept.push_back(slice);
    }
    // One absent name refuses the whole request, even when the other names were found.
    for (const auto& name : remove)
        if (!found.count(name))
            return Refused{Refused::architectureMissing, name, {}};
    if (result.kept.empty())
        return Refused{Refused::nothingLeft, {}, {}};

    result.placed = result.kept;
    // The first slice can start only after the 8-byte fat header and one table entry per slice.
    std::uint64_t cursor = 8 + result.placed.size() * layout.format.entrySize();
    for (auto& slice : result.placed) {
        // `align` is an exponent. With a cursor of 48 and an align of 14, the slice moves up to
        // 16384; if it is 50000 bytes long it ends at 66384, and the next slice with that align
        // starts at 81920.
        const std::uint64_t alignment = std::uint64_t{1} << slice.align;
        slice.offset = (cursor + alignment - 1) / alignment * alignment;
        cursor = slice.offset + slice.size;
    }
    return result;
}

namespace {

std::string lipoWording(const Refused& refused, const std::string& file)
{
    switch (refused.reason) {
    case Refused::notMachO:
        return "can't figure out the architecture type of: " + file;
    case Refused::notFat:
        return "input file (" + file + ") must be a fat file when the -remove option is specified";
    case Refused::malformed:
        return "truncated or malformed fat file: " + file;
    case Refused::architectureMissing:
        return file + " does not contain the specified architecture " + refused.architecture + " to remove";
    case Refused::nothingLeft:
        return "-remove would remove every architecture of " + file;
    }
    return file;
}

} // namespace

std::string describe(const Refused& refused, const std::string& file, bool english)
{
    std::string text = lipoWording(refused, file);
    // "Not a Mach-O file" is what the wording already says.
    if (refused.failure && refused.failure->kind != MachOHeader::ParseFailure::notMachO)
        text += " (" + refused.failure->text(english) + ")";
    return text;
}

bool write(int in, const Plan& plan, int out)
{
    const std::string table = MachOHeader::encodeFatTable(plan.placed, plan.format);
    if (!writeAll(out, table.data(), table.size()))
        return false;
    std::uint64_t written = table.size();
    for (std::size_t i = 0; i < plan.placed.size(); ++i) {
        // The gap is an unsigned difference, so placed offsets must rise and never fall below what
        // is already written, as plan lays them out.
        if (!writeZeros(out, plan.placed[i].offset - written) || !copyRange(in, plan.kept[i].offset, plan.kept[i].size, out))
            return false;
        written = plan.placed[i].offset + plan.placed[i].size;
    }
    return true;
}

} // namespace MachOThinning

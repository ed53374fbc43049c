// lipo -archs FILE
// lipo FILE -remove ARCH [-remove ARCH…] -output OUT
// Lists the architectures of a Mach-O file, or writes a Universal file without the named slices.
// Every kept slice is copied byte for byte, at an offset aligned as its table entry says.
#include "scan/MachOHeader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the padding between slices reasonable: real Universal files align to at most 2^15.
constexpr std::uint32_t maxAlignment = 20;

int fail(const std::string& message)
{
    std::fprintf(stderr, "lipo: %s\n", message.c_str());
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: lipo -archs FILE\n       lipo FILE -remove ARCH -output OUT\n");
    return 2;
}

std::string describe(int error)
{
    return std::strerror(error);
}

// Refuses tables whose slices leave the file, overlap, sit on the table or break their alignment.
bool consistent(const MachOHeader::Layout& layout)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& slice : layout.slices) {
        if (slice.offset < layout.tableEnd || slice.offset > layout.fileSize || slice.size > layout.fileSize - slice.offset)
            return false;
        if (slice.align > maxAlignment || slice.offset % (std::uint64_t{1} << slice.align) != 0)
            return false;
        for (const auto& [start, end] : ranges)
            if (start < slice.offset + slice.size && slice.offset < end)
                return false;
        ranges.emplace_back(slice.offset, slice.offset + slice.size);
    }
    return true;
}

int listArchitectures(const std::string& file)
{
    const auto layout = MachOHeader::readLayout(file);
    if (!layout || (layout->fat && !consistent(*layout)))
        return fail("can't figure out the architecture type of: " + file);
    std::string line;
    for (const auto& slice : layout->slices)
        line += (line.empty() ? "" : " ") + slice.name;
    std::printf("%s\n", line.c_str());
    return 0;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `size` bytes from `offset` of `in` to the current end of `out`, in the kernel where possible.
bool copyRange(int in, std::uint64_t offset, std::uint64_t size, int out)
{
    loff_t from = static_cast<loff_t>(offset);
    while (size > 0) {
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size -= static_cast<std::uint64_t>(n);
    }
    std::string buffer(1 << 20, '\0');
    while (size > 0) {
        const ssize_t n = ::pread(in, buffer.data(), std::min<std::uint64_t>(size, buffer.size()), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !writeAll(out, buffer.substr(0, static_cast<std::size_t>(n))))
            return false;
        from += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

int removeArchitectures(const std::string& file, const std::set<std::string>& remove, const std::string& output)
{
    // One descriptor for the table and the slices, so both come from the same file.
    FileByteSource source(file);
    const auto layout = MachOHeader::readLayout(source);
    if (!layout)
        return fail("can't figure out the architecture type of: " + file);
    if (!layout->fat)
        return fail("input file (" + file + ") must be a fat file when the -remove option is specified");
    if (!consistent(*layout))
        return fail("truncated or malformed fat file: " + file);

    std::vector<MachOHeader::Slice> kept;
    std::set<std::string> found;
    for (const auto& slice : layout->slices) {
        if (remove.count(slice.name))
            found.insert(slice.name);
        else
            kept.push_back(slice);
    }
    for (const auto& name : remove)
        if (!found.count(name))
            return fail(file + " does not contain the specified architecture " + name + " to remove");
    if (kept.empty())
        return fail("-remove would remove every architecture of " + file);

    // New offsets: each slice at the next multiple of its own alignment after the previous one.
    std::vector<MachOHeader::Slice> placed = kept;
    std::uint64_t cursor = 8 + placed.size() * layout->format.entrySize();
    for (auto& slice : placed) {
        const std::uint64_t alignment = std::uint64_t{1} << slice.align;
        slice.offset = (cursor + alignment - 1) / alignment * alignment;
        cursor = slice.offset + slice.size;
    }

    const int in = source.fd();
    struct stat info {};
    ::fstat(in, &info);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        return fail("can't create output file: " + output + " (" + describe(error) + ")");
    }

    bool ok = writeAll(out, MachOHeader::encodeFatTable(placed, layout->format));
    std::uint64_t written = 8 + placed.size() * layout->format.entrySize();
    for (std::size_t i = 0; ok && i < placed.size(); ++i) {
        ok = writeAll(out, std::string(placed[i].offset - written, '\0')) &&
             copyRange(in, kept[i].offset, kept[i].size, out);
        written = placed[i].offset + placed[i].size;
    }
    ok = (::close(out) == 0) && ok;
    if (!ok) {
        ::unlink(output.c_str());
        return fail("can't write output file: " + output);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "-archs")
        return listArchitectures(args[1]);

    std::string input;
    std::string output;
    std::set<std::string> remove;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-remove" && i + 1 < args.size()) {
            remove.insert(args[++i]);
        } else if (args[i] == "-output" && i + 1 < args.size() && output.empty()) {
            output = args[++i];
        } else if (!args[i].empty() && args[i][0] != '-' && input.empty()) {
            input = args[i];
        } else {
            return usage();
        }
    }
    if (input.empty() || output.empty() || remove.empty())
        return usage();
    return removeArchitectures(input, remove, output);
}

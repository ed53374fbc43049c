// lipo -archs FILE
// lipo FILE -remove ARCH [-remove ARCH…] -output OUT
// Lists the architectures of a Mach-O file, or writes a Universal file without the named slices.
// Every kept slice is copied byte for byte, at an offset aligned as its table entry says.
#include "scan/MachOHeader.h"
#include "scan/MachOThinning.h"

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

int listArchitectures(const std::string& file)
{
    const auto parsed = MachOHeader::parse(file);
    if (!parsed)
        return fail("can't figure out the architecture type of: " + file + " (" + parsed.failure().text(true) + ")");
    std::string line;
    for (const auto& slice : parsed->slices)
        line += (line.empty() ? "" : " ") + slice.name;
    std::printf("%s\n", line.c_str());
    return 0;
}

int removeArchitectures(const std::string& file, const std::set<std::string>& remove, const std::string& output)
{
    // One descriptor for the table and the slices, so both come from the same file.
    FileByteSource source(file);
    const auto thinning = MachOThinning::plan(MachOHeader::parse(source), remove);
    if (!thinning)
        return fail(MachOThinning::describe(thinning.failure(), file, true));
    const int in = source.fd();
    struct stat info {};
    ::fstat(in, &info);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        return fail("can't create output file: " + output + " (" + std::strerror(error) + ")");
    }
    bool ok = MachOThinning::write(in, *thinning, out);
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

// The lipo stand-in, run in-process on arbitrary bytes: "-archs", and "-remove" of each
// architecture the file names. A removal that succeeds must leave a file that reads back with
// exactly the remaining slices, byte for byte; one that fails must leave no output behind.
#include "FuzzSupport.h"

#include "scan/MachOArchitectures.h"
#include "scan/MachOHeader.h"

#include <set>
#include <vector>

int lipoMain(int argc, char** argv); // tools/lipo/main.cpp, compiled with main renamed

using FuzzSupport::require;
namespace fs = std::filesystem;

namespace {

// Calls the tool's main with a C-style argument array. The strings are taken by value because argv
// points into them and they must stay alive and writable during the call. The program name is
// inserted before any pointer is taken, since a later insertion could move the strings.
int runLipo(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "lipo");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // The C convention ends argv with a null pointer, which argc does not count.
    argv.push_back(nullptr);
    return lipoMain(static_cast<int>(arguments.size()), argv.data());
}

// Returns a view into the file's bytes, so the string behind it must outlive the result. An offset
// beyond the end makes substr throw, while a size that is too long is silently cut.
std::string_view sliceBytes(std::string_view file, const MachOHeader::Slice& slice)
{
    return file.substr(slice.offset, slice.size);
}

// Removes one architecture and compares the output with the layout of the input. For a file with
// x86_64 and arm64, removing arm64 must leave a Universal file whose one slice is the unchanged
// x86_64.
void checkRemoval(const std::string& input, const fs::path& inputFile, const MachOHeader::Layout& before,
                  const std::optional<ArchitectureSet>& trusted, const std::string& removed)
{
    const fs::path output = FuzzSupport::scratch() / "thinned";
    std::error_code ignored;
    // The output name is shared by all removals and inputs; a leftover from an earlier one would
    // look like output of a failed run.
    fs::remove(output, ignored);
    const int status = runLipo({inputFile.string(), "-remove", removed, "-output", output.string()});
    if (status != 0) {
        require(!fs::exists(output), "a failed removal left its output behind");
        return;
    }

    const std::string written = FuzzSupport::readAll(output);
    const auto parsed = MachOHeader::parse(output);
    // Points into parsed, which therefore has to live as long as this pointer is used.
    const MachOHeader::Layout* after = parsed ? &parsed.value() : nullptr;
    require(after && after->fat, "the output is not a Universal file");
    require(after->format.little == before.format.little && after->format.is64 == before.format.is64,
            "the output changed the table format");
    // The remaining slices are collected in file order and compared by index, so the tool must
    // keep their order as well as their contents.
    std::vector<const MachOHeader::Slice*> expected;
    for (const auto& slice : before.slices)
        if (slice.name != removed)
            expected.push_back(&slice);
    require(after->slices.size() == expected.size(), "wrong number of remaining slices");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& kept = after->slices[i];
        require(kept.cputype == expected[i]->cputype && kept.cpusubtype == expected[i]->cpusubtype &&
                    kept.align == expected[i]->align,
                "a remaining entry changed");
        // The alignment is stored as a power of two: a value of 14 requires an offset that is a
        // multiple of 16384.
        require(kept.offset % (std::uint64_t{1} << kept.align) == 0, "a remaining slice is misaligned");
        // This has to come before the byte comparison, because substr would shorten a slice that
        // runs past the end instead of reporting it.
        require(kept.offset + kept.size <= written.size(), "a remaining slice leaves the file");
        require(sliceBytes(written, kept) == sliceBytes(input, *expected[i]), "a remaining slice changed its bytes");
    }

    // The reader vouched for the input: it must vouch for the output with exactly the rest.
    if (trusted) {
        ArchitectureSet rest = *trusted;
        rest.erase(removed);
        // An empty answer from the reader never equals a set, so an output it refuses fails here
        // too.
        require(MachOArchitectures::read(output) == rest, "the reader does not see exactly the remaining slices");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const fs::path file = FuzzSupport::writeScratch("universal", input);
    const auto trusted = MachOArchitectures::read(file);

    const int listed = runLipo({"-archs", file.string()});
    const auto parsed = MachOHeader::parse(file);
    const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
    // Status 0 means the tool accepted the file. Tool and parser must agree on every input, thin
    // files and garbage included.
    require((listed == 0) == (layout != nullptr), "lipo -archs and the header parser judge the file differently");
    if (trusted)
        require(listed == 0, "lipo -archs refuses a file the reader vouches for");
    // Removal is tried only on Universal files; a thin one is finished after the listing.
    if (!layout || !layout->fat)
        return 0;
    // The set tries a repeated name only once, and the limit of four distinct names keeps an input
    // with a long slice table from costing one removal per entry.
    std::set<std::string> names;
    for (const auto& slice : layout->slices)
        if (names.size() < 4)
            names.insert(slice.name);
    for (const auto& name : names)
        checkRemoval(input, file, *layout, trusted, name);
    // A name the file does not hold must be refused.
    require(runLipo({file.string(), "-remove", "no-such-architecture", "-output", (FuzzSupport::scratch() / "none").string()}) != 0,
            "removing an absent architecture succeeded");
    return 0;
}

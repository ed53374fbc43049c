/*
 * Runs the built lipo program as its own process and checks how it lists architectures, removes
 * slices and refuses bad input. Real binaries are checked against llvm-lipo and llvm-objdump,
 * while hand-built fat files give control over offsets, alignment and table format. Output files
 * are read back through MachOHeader::parse, so a byte comparison of a slice also shows that the
 * written table points at the right place.
 */
#include "platform/ToolRunner.h"
#include "scan/MachOArchitectures.h"
#include "scan/MachOHeader.h"
#include "support/BuiltHelpers.h"
#include "support/MachOBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using MachOHeader::Slice;

namespace {

fs::path lipoTool()
{
    return BuiltHelpers::folder() / "lipo";
}

ToolResult lipo(const std::vector<std::string>& arguments)
{
    return ToolRunner::run(lipoTool(), arguments);
}

bool llvmLipo(const std::vector<std::string>& arguments)
{
    return ToolRunner::run("/usr/bin/llvm-lipo-14", arguments).succeeded();
}

// Cuts the slice called `name` out of `file` by the offset and size in its parsed header. A file
// that does not parse and a name that is not found both give an empty string, so the comparison in
// the test fails instead of reading a missing layout.
std::string sliceBytes(const fs::path& file, const std::string& name)
{
    const auto parsed = MachOHeader::parse(file);
    const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
    if (!layout)
        return {};
    const std::string bytes = readFile(file);
    for (const auto& slice : layout->slices)
        if (slice.name == name)
            return bytes.substr(slice.offset, slice.size);
    return {};
}

} // namespace

TEST(LipoTool, ListsArchitecturesLikeTheToolchain)
{
    for (const auto& file : {ToolchainBinaries::arm64Executable(), ToolchainBinaries::x86_64Library(),
                             ToolchainBinaries::universalExecutable(), ToolchainBinaries::universalLibrary()}) {
        const ToolResult result = lipo({"-archs", file.string()});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.back(), '\n');
        std::set<std::string> names;
        std::istringstream words(result.output);
        for (std::string word; words >> word;)
            names.insert(word);
        // Sets ignore order, so this holds whatever order the two tools print in; the exact text
        // is checked once, below.
        EXPECT_EQ(names, ToolchainBinaries::llvmLipoArchs(file)) << file;
    }
    EXPECT_EQ(lipo({"-archs", ToolchainBinaries::universalExecutable().string()}).output, "x86_64 arm64\n");
}

TEST(LipoTool, RemovingASliceKeepsTheOthersByteForByte)
{
    TempDir dir;
    // Each round drops one half of the universal file. `thin` is the single-architecture fixture
    // that the slice left over must equal byte for byte.
    for (const auto& [remove, keep, thin] :
         {std::tuple{"x86_64", "arm64", ToolchainBinaries::arm64Executable()},
          std::tuple{"arm64", "x86_64", ToolchainBinaries::x86_64Executable()}}) {
        const fs::path out = dir / (std::string("without-") + remove);
        const ToolResult result = lipo({ToolchainBinaries::universalExecutable().string(), "-remove", remove, "-output", out.string()});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(out), std::set<std::string>{keep});
        // -verify_arch answers through the exit status alone, so the pair of calls shows that
        // `keep` is in the file and `remove` is not.
        EXPECT_TRUE(llvmLipo({out.string(), "-verify_arch", keep}));
        EXPECT_FALSE(llvmLipo({out.string(), "-verify_arch", remove}));
        EXPECT_TRUE(ToolRunner::run("/usr/bin/llvm-objdump-14", {"--macho", "--private-headers", "--arch", keep, out.string()}).succeeded());
        EXPECT_EQ(sliceBytes(out, keep), ToolchainBinaries::bytes(thin));
    }
}

TEST(LipoTool, ThreeSlicesInLittleEndian64BitFormKeepTheirAlignment)
{
    TempDir dir;
    const std::string i386 = MachOBuilder::thin(MachOBuilder::cpuTypeI386, MachOBuilder::subtypeI386, 5000, false);
    const std::string x86 = MachOBuilder::thin(MachOBuilder::cpuTypeX86_64, MachOBuilder::subtypeX86_64, 7000);
    const std::string arm = MachOBuilder::thin(MachOBuilder::cpuTypeArm64, MachOBuilder::subtypeArm64, 9000);
    // Both flags are set, for a little-endian table with 64-bit entries; the output must keep that
    // form.
    const MachOHeader::FatFormat format{true, true};
    // Offsets follow from size and alignment, the latter given as a power of two. The i386 slice
    // ends at 4096 + 5000 = 9096, so the next one starts at 12288, a multiple of 2^12; that ends
    // at 19288, so arm64 starts at 32768, a multiple of 2^14.
    writeFile(dir / "fat", MachOBuilder::fat({Slice{MachOBuilder::cpuTypeI386, 3, 4096, 5000, 12, ""},
                                               Slice{MachOBuilder::cpuTypeX86_64, 3, 12288, 7000, 12, ""},
                                               Slice{MachOBuilder::cpuTypeArm64, 0, 32768, 9000, 14, ""}},
                                              {i386, x86, arm}, format));

    const ToolResult result = lipo({(dir / "fat").string(), "-remove", "x86_64", "-output", (dir / "out").string()});
    ASSERT_EQ(result.status, 0) << result.output;
    const auto parsed = MachOHeader::parse(dir / "out");
    const MachOHeader::Layout* layout = parsed ? &parsed.value() : nullptr;
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->fat);
    EXPECT_TRUE(layout->format.little);
    EXPECT_TRUE(layout->format.is64);
    // With the middle slice gone, i386 stays where it was and arm64 moves down from 32768 instead
    // of leaving the old gap.
    ASSERT_EQ(layout->slices.size(), 2u);
    EXPECT_EQ(layout->slices[0].offset, 4096u);
    EXPECT_EQ(layout->slices[1].offset, 16384u); // next multiple of 2^14 after 4096 + 5000
    EXPECT_EQ(sliceBytes(dir / "out", "i386"), i386);
    EXPECT_EQ(sliceBytes(dir / "out", "arm64"), arm);
    EXPECT_EQ(MachOArchitectures::read(dir / "out"), (ArchitectureSet{"i386", "arm64"}));
}

TEST(LipoTool, RefusesWhatItCannotDo)
{
    TempDir dir;
    const std::string arm = MachOBuilder::thin(MachOBuilder::cpuTypeArm64, 0, 4096);
    const std::string x86 = MachOBuilder::thin(MachOBuilder::cpuTypeX86_64, 3, 4096);
    writeFile(dir / "single", MachOBuilder::fat({Slice{MachOBuilder::cpuTypeArm64, 0, 4096, 4096, 12, ""}}, {arm}));
    // Both slices claim the bytes from 4096 up to 8192.
    writeFile(dir / "overlap", MachOBuilder::fat({Slice{MachOBuilder::cpuTypeArm64, 0, 4096, 4096, 12, ""},
                                                  Slice{MachOBuilder::cpuTypeX86_64, 3, 4096, 4096, 12, ""}},
                                                 {arm, x86}));
    writeFile(dir / "text", "just text, no Mach-O at all");
    const std::string universal = ToolchainBinaries::universalExecutable().string();
    struct Case {
        std::vector<std::string> arguments;
        // A part of the expected output, found anywhere in it.
        std::string message;
    };
    const std::string out = (dir / "out").string();
    // The overlapping file is refused by both modes but in different words: -remove calls it
    // malformed, -archs cannot tell its type. The last case has a good input and fails on its
    // output folder, which does not exist.
    const std::vector<Case> cases = {
        {{ToolchainBinaries::arm64Executable().string(), "-remove", "x86_64", "-output", out}, "must be a fat file"},
        {{universal, "-remove", "i386", "-output", out}, "does not contain the specified architecture i386"},
        {{(dir / "single").string(), "-remove", "arm64", "-output", out}, "would remove every architecture"},
        {{(dir / "overlap").string(), "-remove", "arm64", "-output", out}, "malformed"},
        {{(dir / "text").string(), "-remove", "arm64", "-output", out}, "can't figure out the architecture type"},
        {{(dir / "missing").string(), "-remove", "arm64", "-output", out}, "can't figure out the architecture type"},
        {{"-archs", (dir / "text").string()}, "can't figure out the architecture type"},
        {{"-archs", (dir / "overlap").string()}, "can't figure out the architecture type"},
        {{universal, "-remove", "x86_64", "-output", (dir / "no-such-folder" / "out").string()}, "can't create output file"},
    };
    for (const auto& c : cases) {
        const ToolResult result = lipo(c.arguments);
        EXPECT_NE(result.status, 0) << c.message;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // A refusal must leave no output behind. The path is shared by the cases, so a file left
        // by one would also fail those after it.
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
    // An output without an operation, and no arguments at all, are wrong usage with a status of 2;
    // the refusals above need only be non-zero.
    EXPECT_EQ(lipo({universal, "-output", out}).status, 2);
    EXPECT_EQ(lipo({}).status, 2);
}

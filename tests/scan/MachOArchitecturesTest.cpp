/*
 * Checks that the architectures of a Mach-O file are read from its headers alone and that a
 * doubtful file yields no answer. Builders produce thin and fat images in memory or on disk;
 * MachOHeader::parse describes the layout or names the failure, and MachOArchitectures::read gives
 * a set of architecture names or nothing. Reading is the stricter of the two, since it refuses
 * CPUs the layout still describes. Results are compared with fixed tables and with llvm-lipo, and
 * further tests bound the bytes read, the open descriptors and the read-ahead requests.
 */
#include "scan/MachOArchitectures.h"
#include "scan/MachOHeader.h"
#include "support/MachOBuilder.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace MachOBuilder;
using MachOHeader::FatFormat;
using MachOHeader::Slice;

namespace {

// The first flag selects little-endian table fields, the second 64-bit table entries. Both concern
// the fat table, not the byte order or width of the slices.
const FatFormat big32{false, false};
const FatFormat little32{true, false};
const FatFormat big64{false, true};
const FatFormat little64{true, true};

// The default size equals the 4096 bytes that the fat tables below usually declare for a slice, so
// the entry and its content agree.
std::string x86Slice(std::size_t size = 4096) { return thin(cpuTypeX86_64, subtypeX86_64, size); }
std::string armSlice(std::size_t size = 4096) { return thin(cpuTypeArm64, subtypeArm64, size); }

// Two well-formed slices, x86_64 at 4096 and arm64 at 8192, page aligned (2^12).
std::string twoSliceFat(FatFormat format)
{
    // The first slice ends at 4096 + 4096 = 8192, exactly where the second begins, so the slices
    // touch without overlapping.
    return fat({{cpuTypeX86_64, subtypeX86_64, 4096, 4096, 12, {}}, {cpuTypeArm64, subtypeArm64, 8192, 4096, 12, {}}},
               {x86Slice(), armSlice()}, format);
}

// A new source for each call keeps one case from affecting the next.
std::optional<ArchitectureSet> readBytes(const std::string& bytes)
{
    MemoryByteSource source(bytes);
    return MachOArchitectures::read(source);
}

// An expected value of nullopt means the reader must refuse the bytes, which is different from
// returning an empty set.
struct ReaderCase {
    const char* label;
    std::string bytes;
    std::optional<ArchitectureSet> expected;
};

void expectCases(const std::vector<ReaderCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(readBytes(c.bytes), c.expected) << c.label;
}

} // namespace

TEST(MachOArchitectures, NamesThinHeadersOfEveryWidthAndByteOrder)
{
    // A 32-bit Mach-O header takes 28 bytes and a 64-bit one 32, so 30 bytes suffice for the first
    // and not for the second. The top bits of the subtype are capability flags and are ignored
    // when naming: 0x80000000 | subtypeArm64e is still arm64e. A subtype without a name refuses
    // the file instead of falling back to the plain CPU name.
    expectCases({
        {"64-bit little-endian arm64", thin(cpuTypeArm64, subtypeArm64), ArchitectureSet{"arm64"}},
        {"x86_64 with subtype 8", thin(cpuTypeX86_64, subtypeX86_64h), ArchitectureSet{"x86_64h"}},
        {"64-bit big-endian x86_64", thin(cpuTypeX86_64, subtypeX86_64, 64, true, false), ArchitectureSet{"x86_64"}},
        {"32-bit little-endian i386", thin(cpuTypeI386, subtypeI386, 64, false, true), ArchitectureSet{"i386"}},
        {"32-bit big-endian i386", thin(cpuTypeI386, subtypeI386, 64, false, false), ArchitectureSet{"i386"}},
        {"arm64e with capability bits", thin(cpuTypeArm64, 0x80000000 | subtypeArm64e), ArchitectureSet{"arm64e"}},
        {"x86_64 with the 64-bit library bit", thin(cpuTypeX86_64, 0x80000000 | subtypeX86_64), ArchitectureSet{"x86_64"}},
        {"32-bit header of 30 bytes is enough", thin(cpuTypeI386, subtypeI386, 30, false, true), ArchitectureSet{"i386"}},
        {"64-bit header of 30 bytes is too short", thin(cpuTypeArm64, subtypeArm64, 30), std::nullopt},
        {"32-bit PowerPC", thin(MachOHeader::cpuTypePowerPC, 0, 64, false, false), std::nullopt},
        {"ARMv7", thin(MachOHeader::cpuTypeArm, 9, 64, false, true), std::nullopt},
        {"unknown arm64 subtype", thin(cpuTypeArm64, 7), std::nullopt},
        {"text file", std::string("#!/bin/sh\necho hello, this is not a binary\n"), std::nullopt},
        {"empty file", std::string(), std::nullopt},
        {"three bytes", std::string("\xCF\xFA\xED", 3), std::nullopt},
    });
}

TEST(MachOArchitectures, AcceptsWellFormedFatTablesInAllFourForms)
{
    // The touching case is as tight as a table can be: the 8-byte fat header plus two 20-byte
    // entries ends at 48, where the first slice starts, and its 64 bytes end at 112, where the
    // second starts. Capability bits are accepted when the entry and the slice header carry the
    // same ones.
    const ArchitectureSet both{"x86_64", "arm64"};
    expectCases({
        {"32-bit entries, big-endian", twoSliceFat(big32), both},
        {"32-bit entries, little-endian", twoSliceFat(little32), both},
        {"64-bit entries, big-endian", twoSliceFat(big64), both},
        {"64-bit entries, little-endian", twoSliceFat(little64), both},
        {"one slice", fat({{cpuTypeArm64, subtypeArm64, 4096, 4096, 12, {}}}, {armSlice()}), ArchitectureSet{"arm64"}},
        {"touching slices, alignment 0",
         fat({{cpuTypeX86_64, subtypeX86_64, 48, 64, 0, {}}, {cpuTypeArm64, subtypeArm64, 112, 64, 0, {}}},
             {x86Slice(64), armSlice(64)}),
         both},
        {"alignment 2^20, the most a thinning keeps",
         fat({{cpuTypeArm64, subtypeArm64, 1 << 20, 4096, 20, {}}}, {armSlice()}), ArchitectureSet{"arm64"}},
        {"slice header with capability bits equal to the entry",
         fat({{cpuTypeArm64, 0x80000000 | subtypeArm64e, 4096, 4096, 12, {}}},
             {thin(cpuTypeArm64, 0x80000000 | subtypeArm64e)}),
         ArchitectureSet{"arm64e"}},
    });
}

TEST(MachOArchitectures, RefusesUntrustworthyFatTables)
{
    // The trailing alignment is an exponent, so the default 12 asks for offsets that are multiples
    // of 4096. The name stays empty because these slices are only input for the builder.
    const auto x86 = [](std::uint64_t offset, std::uint64_t size, std::uint32_t align = 12) {
        return Slice{cpuTypeX86_64, subtypeX86_64, offset, size, align, {}};
    };
    const auto arm = [](std::uint64_t offset, std::uint64_t size, std::uint32_t align = 12) {
        return Slice{cpuTypeArm64, subtypeArm64, offset, size, align, {}};
    };
    // Each case aims at one rule. A table of 33 entries needs 8 + 33 * 20 = 668 bytes and would
    // fit in 8192, so the count itself is refused; two entries need 48 bytes and do not fit in 40.
    // A 27-byte slice is one byte short of the smallest header. Offset 16 lies inside a one-entry
    // table, which ends at 28, and 4100 is not a multiple of 4096. One bad entry rejects the whole
    // file, so no partial set is returned.
    expectCases({
        {"arm64 listed twice", fat({arm(4096, 4096), arm(8192, 4096)}, {armSlice(), armSlice()}), std::nullopt},
        {"second slice overlaps the first", fat({x86(4096, 8192), arm(8192, 4096)}, {x86Slice(), armSlice()}), std::nullopt},
        {"entry says arm64, slice says x86_64", fat({arm(4096, 4096)}, {x86Slice()}), std::nullopt},
        {"entry with capability bits, slice without",
         fat({{cpuTypeArm64, 0x80000000 | subtypeArm64e, 4096, 4096, 12, {}}}, {thin(cpuTypeArm64, subtypeArm64e)}),
         std::nullopt},
        {"zero entries", fatHeaderOnly(0, 8192), std::nullopt},
        {"33 entries", fatHeaderOnly(33, 8192), std::nullopt},
        {"file shorter than its table", fatHeaderOnly(2, 40), std::nullopt},
        {"slice of 27 bytes", fat({x86(48, 27, 0)}, {x86Slice(27)}, big32, 4096), std::nullopt},
        {"slice past the end of the file", fat({arm(4096, 8192)}, {armSlice()}), std::nullopt},
        {"slice starting past the end of the file", fat({arm(16384, 64)}, {}, big32, 4096), std::nullopt},
        {"slice inside the table", fat({arm(16, 4096, 0)}, {}, big32, 8192), std::nullopt},
        {"misaligned offset", fat({arm(4100, 4096)}, {armSlice()}), std::nullopt},
        {"alignment 2^21, more than a thinning keeps", fat({arm(1 << 21, 4096, 21)}, {armSlice()}), std::nullopt},
        {"alignment above 62", fat({arm(0x1000, 4096, 63)}, {armSlice()}), std::nullopt},
        {"unnamed CPU in the table",
         fat({{MachOHeader::cpuTypePowerPC, 0, 4096, 4096, 12, {}}}, {thin(MachOHeader::cpuTypePowerPC, 0, 4096, false, false)}),
         std::nullopt},
        {"one bad entry spoils a good one", fat({x86(4096, 4096), arm(8192, 8192)}, {x86Slice(), armSlice()}), std::nullopt},
        {"unknown magic", std::string("\xCA\xFE\xBA\xBD\x00\x00\x00\x01", 8) + std::string(4096, '\0'), std::nullopt},
    });
}

TEST(MachOArchitectures, ReadsOnlyHeadersNeverSliceContents)
{
    // The file is a megabyte long, yet one read of 32 bytes, the size of a 64-bit header, must
    // settle it.
    MemoryByteSource thinFile(thin(cpuTypeArm64, subtypeArm64, 1 << 20));
    ASSERT_TRUE(MachOArchitectures::read(thinFile));
    EXPECT_EQ(thinFile.bytesRead(), 32u);
    EXPECT_EQ(thinFile.readCalls(), 1u);

    // Three slices of a megabyte each: the head, the table and 32 bytes per slice, nothing more.
    const std::size_t megabyte = 1 << 20;
    for (const FatFormat format : {big32, little64}) {
        // entrySize() is 20 or 32 bytes, so the table ends at 68 for big32 and at 104 for
        // little64.
        const std::uint64_t tableEnd = 8 + 3 * format.entrySize();
        MemoryByteSource fatFile(fat({{cpuTypeX86_64, subtypeX86_64, megabyte, megabyte, 14, {}},
                                      {cpuTypeArm64, subtypeArm64, 2 * megabyte, megabyte, 14, {}},
                                      {cpuTypeI386, subtypeI386, 3 * megabyte, megabyte, 14, {}}},
                                     {x86Slice(megabyte), armSlice(megabyte), thin(cpuTypeI386, subtypeI386, megabyte, false)},
                                     format));
        ASSERT_EQ(MachOArchitectures::read(fatFile), (ArchitectureSet{"x86_64", "arm64", "i386"}));
        // This gives 32 + 68 + 96 = 196 bytes for big32 and 32 + 104 + 96 = 232 for little64. The
        // 8-byte fat header counts in both of the first two terms.
        EXPECT_EQ(fatFile.bytesRead(), 32 + tableEnd + 3 * 32);
        // The bound is 232 bytes whatever the entry width, so it still holds the reader to a fixed
        // limit if entrySize() were to change.
        EXPECT_LE(fatFile.bytesRead(), 32u + (8 + 32 * 3) + 32 * 3);
    }
}

TEST(MachOArchitectures, ClosesTheFileOnEveryOutcome)
{
    TempDir dir;
    writeFile(dir / "thin", thin(cpuTypeArm64, subtypeArm64));
    writeFile(dir / "fat", twoSliceFat(big32));
    writeFile(dir / "broken", fatHeaderOnly(33, 4096));
    writeFile(dir / "text", "plain text");
    // Linux lists the open descriptors of the process here. The iterator opens one itself while
    // counting, but it does so in both counts, so the comparison is unaffected.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openDescriptors();
    // The names cover success, a refused table, a file that is not Mach-O and a failed open.
    // Repeating them 50 times turns a leak on any one path into a clear difference.
    for (int round = 0; round < 50; ++round)
        for (const char* name : {"thin", "fat", "broken", "text", "missing"})
            MachOArchitectures::read(dir / name);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(MachOArchitectures::read(dir / "missing"));
    EXPECT_FALSE(MachOArchitectures::read(dir.path())) << "a folder is not a binary";
}

TEST(MachOArchitectures, AgreesWithLlvmLipoOnToolchainBinaries)
{
    for (const fs::path& binary : {ToolchainBinaries::arm64Executable(), ToolchainBinaries::x86_64Executable(),
                                   ToolchainBinaries::universalExecutable(), ToolchainBinaries::arm64Library(),
                                   ToolchainBinaries::x86_64Library(), ToolchainBinaries::universalLibrary()}) {
        // The tool's answer must exist before the comparison; otherwise a failed tool run and a
        // failed read would both be nullopt and count as agreement.
        const auto oracle = ToolchainBinaries::llvmLipoArchs(binary);
        ASSERT_TRUE(oracle) << binary;
        EXPECT_EQ(MachOArchitectures::read(binary), oracle) << binary;
    }
    // A fixed answer for one binary, independent of the tool.
    EXPECT_EQ(MachOArchitectures::read(ToolchainBinaries::universalExecutable()), (ArchitectureSet{"x86_64", "arm64"}));
}

TEST(MachOArchitectures, AgreesWithLlvmLipoOnEveryFatFormOfRealSlices)
{
    TempDir dir;
    const std::string x86 = ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable());
    const std::string arm = ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable());
    // The same two slices go into all four table forms, so any difference in the results comes
    // from decoding the table.
    writeFile(dir / "big32", universal({x86, arm}, big32));
    writeFile(dir / "big64", universal({x86, arm}, big64));
    writeFile(dir / "little32", universal({x86, arm}, little32));
    writeFile(dir / "little64", universal({x86, arm}, little64));

    const auto oracle32 = ToolchainBinaries::llvmLipoArchs(dir / "big32");
    ASSERT_TRUE(oracle32);
    EXPECT_EQ(MachOArchitectures::read(dir / "big32"), oracle32);
    // The tool has to agree with itself across entry widths before its 32-bit answer can serve as
    // the reference for the 64-bit file.
    EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(dir / "big64"), oracle32);
    EXPECT_EQ(MachOArchitectures::read(dir / "big64"), oracle32);
    // llvm-lipo does not read the byte-swapped magics; the same slices must give the same answer.
    EXPECT_EQ(MachOArchitectures::read(dir / "little32"), oracle32);
    EXPECT_EQ(MachOArchitectures::read(dir / "little64"), oracle32);
}

TEST(MachOHeader, LayoutListsEveryEntryAsWrittenForTheLipoTool)
{
    // Drops the failure details and keeps the layout, which is moved out of the parse result.
    const auto layout = [](const std::string& bytes) -> std::optional<MachOHeader::Layout> {
        MemoryByteSource source(bytes);
        auto parsed = MachOHeader::parse(source);
        if (parsed)
            return std::move(*parsed);
        return std::nullopt;
    };
    // little64 sets both format flags, so a flag that is not carried over to the layout shows up
    // as false.
    const auto fatLayout = layout(twoSliceFat(little64));
    ASSERT_TRUE(fatLayout);
    EXPECT_TRUE(fatLayout->fat);
    EXPECT_TRUE(fatLayout->format.little);
    EXPECT_TRUE(fatLayout->format.is64);
    ASSERT_EQ(fatLayout->slices.size(), 2u);
    EXPECT_EQ(fatLayout->slices[1].name, "arm64");
    EXPECT_EQ(fatLayout->slices[1].offset, 8192u);
    EXPECT_EQ(fatLayout->slices[1].align, 12u);

    // MachOArchitectures::read refuses this same header. A thin file is described as a single
    // slice that spans the whole file, here 64 bytes.
    const auto ppc = layout(thin(MachOHeader::cpuTypePowerPC, 0, 64, false, false));
    ASSERT_TRUE(ppc) << "the layout describes CPUs the scanner does not trust";
    EXPECT_FALSE(ppc->fat);
    EXPECT_EQ(ppc->slices.at(0).name, "ppc");
    EXPECT_EQ(ppc->slices.at(0).size, 64u);
    // A CPU without a name is shown by its numbers instead of failing.
    EXPECT_EQ(MachOHeader::displayName(99, 5), "cputype (99) cpusubtype (5)");
    EXPECT_FALSE(layout("not a binary at all, just text"));

    // Encoding and reading a table are inverse operations in every form.
    for (const FatFormat format : {big32, little32, big64, little64}) {
        // The subtype 0x80000003 carries a capability bit above the value 3 and must come back
        // unmasked, although naming ignores that bit. The sizes 100 and 200 leave gaps after the
        // slices, so a size worked out from neighbouring offsets would not match.
        const std::vector<Slice> slices{{cpuTypeX86_64, 0x80000003, 16384, 100, 14, "x86_64"},
                                        {cpuTypeArm64, 0, 32768, 200, 14, "arm64"}};
        const auto back = layout(fat(slices, {thin(cpuTypeX86_64, 0x80000003, 100), armSlice(200)}, format));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->slices.at(0).cpusubtype, 0x80000003u);
        EXPECT_EQ(back->slices.at(1).offset, 32768u);
        EXPECT_EQ(back->slices.at(1).size, 200u);
    }
    // The reverse lookup gives the plain subtype 2 for arm64e, without capability bits, and
    // nothing for an unknown name.
    EXPECT_EQ(MachOHeader::cpuForName("arm64e"), (MachOHeader::CpuPair{cpuTypeArm64, 2}));
    EXPECT_FALSE(MachOHeader::cpuForName("sparc"));
}

TEST(MachOHeader, ParseNamesTheFirstFailingSliceAndWhatIsWrongWithIt)
{
    using Failure = MachOHeader::ParseFailure;
    const auto x86 = [](std::uint64_t offset, std::uint64_t size, std::uint32_t align = 12) {
        return Slice{cpuTypeX86_64, subtypeX86_64, offset, size, align, {}};
    };
    const auto arm = [](std::uint64_t offset, std::uint64_t size, std::uint32_t align = 12) {
        return Slice{cpuTypeArm64, subtypeArm64, offset, size, align, {}};
    };
    // The slice index counts from zero and is nullopt when the failure concerns the file or its
    // table and not a single slice.
    struct Case {
        const char* label;
        std::string bytes;
        Failure::Kind kind;
        std::optional<std::size_t> slice;
    };
    // Several cases put a valid slice first, so the expected index 1 shows that the failing slice
    // is reported and not just the first. In the overlap case the first slice runs to 4096 + 8192
    // = 12288, past the second one's start at 8192, and the blame falls on the later slice. In the
    // last case both contents are x86_64, so the arm64 entry contradicts its header.
    const std::vector<Case> cases{
        {"text", "plain text, long enough to hold a header of any kind", Failure::notMachO, std::nullopt},
        {"empty", "", Failure::notMachO, std::nullopt},
        {"33 entries", fatHeaderOnly(33, 8192), Failure::entryCount, std::nullopt},
        {"table longer than the file", fatHeaderOnly(2, 40), Failure::tableTruncated, std::nullopt},
        {"inside the table", fat({arm(16, 4096, 0)}, {}, big32, 8192), Failure::sliceInsideTable, 0},
        {"past the end", fat({x86(4096, 4096), arm(8192, 8192)}, {x86Slice(), armSlice()}), Failure::sliceOutsideFile, 1},
        {"27 bytes", fat({x86(48, 27, 0)}, {x86Slice(27)}, big32, 4096), Failure::sliceTooSmall, 0},
        {"alignment 2^21", fat({x86(4096, 4096), arm(1 << 21, 4096, 21)}, {x86Slice(), armSlice()}), Failure::alignmentTooLarge, 1},
        {"misaligned", fat({arm(4100, 4096)}, {armSlice()}), Failure::misaligned, 0},
        {"overlap", fat({x86(4096, 8192), arm(8192, 4096)}, {x86Slice(), armSlice()}), Failure::overlap, 1},
        {"header disagrees", fat({x86(4096, 4096), arm(8192, 4096)}, {x86Slice(), x86Slice()}), Failure::sliceHeaderDisagrees, 1},
    };
    for (const auto& c : cases) {
        MemoryByteSource source(c.bytes);
        const auto parsed = MachOHeader::parse(source);
        // Must stop the test on an unexpected success, because failure() is read right after it.
        ASSERT_FALSE(parsed) << c.label;
        EXPECT_EQ(parsed.failure().kind, c.kind) << c.label;
        EXPECT_EQ(parsed.failure().slice, c.slice) << c.label;
    }

    // A file that cannot be opened is reported as unreadable, apart from notMachO, which is for
    // content that was read and not recognized.
    const auto missing = MachOHeader::parse(fs::path("/nonexistent/binary"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().kind, Failure::unreadable);

    // Messages count slices from one, so index 1 reads as Slice 2. The flag picks English when
    // true and German when false, and a failure without a slice index has no such prefix.
    const Failure misplaced{Failure::alignmentTooLarge, 1};
    EXPECT_EQ(misplaced.text(true), "Slice 2: alignment above 2^20");
    EXPECT_EQ(misplaced.text(false), "Slice 2: Ausrichtung über 2^20");
    EXPECT_EQ(Failure{Failure::entryCount}.text(true), "the fat table does not list 1 to 32 slices");
}

TEST(MachOHeader, AsksAheadOnlyForTheSliceHeadersAFatTableNames)
{
    TempDir dir;
    // The expected number is how many slice headers are asked for in advance. A thin file needs
    // none, and a table with 0 or 33 entries or one cut off after its magic asks for none either,
    // so a bad count does not trigger requests.
    const struct {
        const char* label;
        std::string bytes;
        std::size_t asked;
    } cases[] = {
        {"thin", thin(cpuTypeArm64, subtypeArm64), 0},
        {"two slices, 32-bit big-endian", twoSliceFat(big32), 2},
        {"two slices, 64-bit little-endian", twoSliceFat(little64), 2},
        {"toolchain Universal", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()), 2},
        {"33 entries", fatHeaderOnly(33, 4096), 0},
        {"0 entries", fatHeaderOnly(0, 4096), 0},
        {"magic only", std::string("\xCA\xFE\xBA\xBE", 4), 0},
        {"text", "plain text, long enough to hold a table", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "binary";
        writeFile(file, c.bytes);
        // Opened after the write in each round, so the descriptor sees the bytes of the current
        // case.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.label;
        // EXPECT and not ASSERT, so a mismatch still reaches the close below and does not leak the
        // descriptor.
        EXPECT_EQ(MachOHeader::adviseSliceHeaders(fd), c.asked) << c.label;
        ::close(fd);
    }
}

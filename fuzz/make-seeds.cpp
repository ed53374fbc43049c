// Writes the seed corpus of every fuzz target, made by the fixture toolkit: byte-built Mach-O
// headers (sound and broken), real toolchain binaries, signed images, sealed bundles' resource
// seals, language folder names, update feeds and hostile names.
// Usage: make-seeds OUTDIR   (writes OUTDIR/<target>/<n>)
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/MachOBuilder.h"
#include "support/ToolchainBinaries.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using namespace MachOBuilder;
using MachOHeader::FatFormat;
using MachOHeader::Slice;

namespace {

// Creates the parent folders first, so a caller may name a file in a folder that does not exist
// yet.
void write(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // Binary and truncating: seeds hold raw bytes such as 0xff that must land unchanged, and a
    // second run into the same folder replaces a seed instead of appending to it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream iterator is then at its end from the start.
std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The position in the list is the file name: three items become files 0, 1 and 2. Inserting an
// item therefore renames those after it, and a shorter list leaves higher-numbered files of an
// earlier run in place.
void seeds(const fs::path& folder, const std::vector<std::string>& items)
{
    fs::create_directories(folder);
    for (std::size_t i = 0; i < items.size(); ++i)
        write(folder / std::to_string(i), items[i]);
}

std::vector<std::string> machOSeeds()
{
    const std::string arm = thin(cpuTypeArm64, subtypeArm64, 64);
    const std::string intel = thin(cpuTypeX86_64, subtypeX86_64, 64);
    // In the second table below, the first entry covers 4096 up to 8192 while the other starts at
    // 4160, inside it. In the third, the entry says arm64 but the bytes placed there are the Intel
    // header.
    std::vector<std::string> items = {
        arm,
        thin(cpuTypeX86_64, subtypeX86_64h, 40),
        thin(cpuTypeI386, subtypeI386, 28, false),
        thin(cpuTypeArm64, subtypeArm64e | 0x80000000u, 32, true, false),
        thin(cpuTypeArm64, subtypeArm64, 30),
        fatHeaderOnly(0, 64),
        fatHeaderOnly(33, 64),
        // Duplicate and overlapping slices, a slice header that disagrees with its entry.
        fat({{cpuTypeArm64, 0, 4096, 64, 12, ""}, {cpuTypeArm64, 0, 8192, 64, 12, ""}}, {arm, arm}),
        fat({{cpuTypeX86_64, 3, 4096, 4096, 12, ""}, {cpuTypeArm64, 0, 4096 + 64, 64, 6, ""}}, {intel, arm}),
        fat({{cpuTypeArm64, 0, 4096, 64, 12, ""}}, {intel}),
        fat({{cpuTypeArm64, 0, 4096, 27, 12, ""}}, {arm}),
    };
    // Each of the four flag pairs yields one two-slice and one three-slice file, so these eight
    // join the eleven above for nineteen seeds.
    for (const FatFormat format : {FatFormat{false, false}, FatFormat{true, false}, FatFormat{false, true}, FatFormat{true, true}}) {
        items.push_back(universal({intel, arm}, format, 6));
        items.push_back(universal({intel, arm, thin(cpuTypeArm64, subtypeArm64e, 64)}, format, 4));
    }
    return items;
}

std::vector<std::string> toolchainSeeds()
{
    return {ToolchainBinaries::bytes(ToolchainBinaries::arm64Executable()),
            ToolchainBinaries::bytes(ToolchainBinaries::x86_64Executable()),
            ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()),
            ToolchainBinaries::bytes(ToolchainBinaries::arm64Library()),
            ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary())};
}

// A sealed bundle made by the toolkit; hands back its parts for the signature and seal seeds.
struct Sealed {
    std::string executable;
    std::string codeResources;
    // Stays empty unless the bundle was made with a framework.
    std::string framework;
};

// Builds one bundle under `work`, seals it and reads the results back from disk. The bundle itself
// stays there until main removes the work folder.
Sealed sealedBundle(const fs::path& work, bool withFramework)
{
    const fs::path bundle = work / (withFramework ? "Deep.app" : "Plain.app");
    // Leftovers of an interrupted run would otherwise be sealed along with the new files.
    fs::remove_all(bundle);
    BundleBuilder app = BundleBuilder::app(bundle, "Tool", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    app.file("Contents/Resources/icon.png", fillerBytes(200, 1))
        .lproj("Contents/Resources", "fr", {30})
        .link("Contents/Resources/alias", "icon.png");
    fs::path version;
    if (withFramework)
        version = app.framework("Kit", ToolchainBinaries::bytes(ToolchainBinaries::arm64Library()));
    // Sealing comes after the last file is added, so that the seal covers them all, and before the
    // reads, so that the returned bytes are those of the sealed bundle.
    CodeSeal::sealDeep(bundle);
    Sealed parts{read(bundle / "Contents/MacOS/Tool"), read(bundle / "Contents/_CodeSignature/CodeResources"), {}};
    if (withFramework)
        parts.framework = read(bundle / version / "Kit");
    return parts;
}

// Puts the items, which may be an empty string, into one channel; the prefix `pv` used by the
// items is declared here.
std::string feed(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:pv=\"https://brindlewerk.example/xml/parvela-updates\">\n"
           "<channel><title>parVELA</title>\n" + items + "</channel></rss>\n";
}

// The builds 41, 10.2.1 and 9 are chosen so that text and number order differ: as text 9 sorts
// last, as a number it comes first.
std::vector<std::string> feedSeeds()
{
    const std::string release =
        "<item><title>2.4</title><pv:version>41</pv:version><pv:shortVersionString>2.4</pv:shortVersionString>"
        "<pv:minimumSystemVersion>12</pv:minimumSystemVersion><link>https://example.org/2.4</link>"
        "<pv:releaseNotesLink>https://example.org/notes</pv:releaseNotesLink>"
        "<description><![CDATA[<p>Faster.</p>]]></description>"
        "<enclosure url=\"https://example.org/parVELA-2.4.tar.gz\" length=\"123456\" type=\"application/gzip\" "
        "pv:edSignature=\"c2lnbmF0dXJl\"/></item>\n";
    const std::string info = "<item><title>News</title><pv:version>10.2.1</pv:version><pv:informationOnly/>"
                             "<link>https://example.org/news</link></item>\n";
    const std::string critical = "<item><pv:version>9</pv:version><pv:criticalUpdate/>"
                                 "<enclosure url=\"https://example.org/a.tar.gz\" length=\"1\" pv:edSignature=\"eA==\"/></item>\n";
    // The last seed is no XML at all. The target also compares raw lines, so this one supplies
    // four version texts and the empty text after its final newline.
    return {feed(release), feed(release + info + critical), feed(info), feed(""), "<rss version=\"2.0\"></rss>",
            "41\n10.2\n2.4.1\n2.4b\n"};
}

std::vector<std::string> languageSeeds()
{
    return {"fr", "zh_Hans", "pt-BR\npt", "fr-feminine", "English", "German", "Base", "French", "de_CH", "en-GB",
            "Elvish", "", "-", "x__y--z", "ja\nja", "sr-Latn-RS\nfr\nde", "ES_419", "gsw", "und"};
}

// These names carry what a shell would act on if quoting failed: substitutions, separators,
// quotes, a line break, a leading dash. One holds bytes that are not valid UTF-8, another an
// accent as a separate combining character.
std::vector<std::string> hostileNames()
{
    return {"Bob's App.app", "$(touch /tmp/pwned)", "`id`", "a; rm -rf /", "line\nfeed", "\xff\xfe invalid",
            "Cafe\xcc\x81", "'", "''\\''", "\"quoted\"", "tab\there", "-n", "%s%n", ""};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    // Scratch space for the bundles lies inside OUTDIR and is removed at the end, so only the
    // corpora remain.
    const fs::path work = out / ".work";
    fs::create_directories(work);

    auto machO = machOSeeds();
    seeds(out / "macho_read", machO);
    // A copy, so the two toolchain binaries added below go to this target alone: 21 seeds against
    // 19.
    auto lipo = machO;
    lipo.push_back(ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    lipo.push_back(ToolchainBinaries::bytes(ToolchainBinaries::universalLibrary()));
    seeds(out / "lipo", lipo);

    const Sealed plain = sealedBundle(work, false);
    const Sealed deep = sealedBundle(work, true);
    auto signatures = toolchainSeeds();
    signatures.push_back(plain.executable);
    signatures.push_back(deep.framework);
    seeds(out / "code_signature", signatures);
    // The same two seals feed both targets, because one exercises the library's reading and the
    // other compares the plain reader with it.
    seeds(out / "code_resources", {plain.codeResources, deep.codeResources});
    seeds(out / "seal_xml", {plain.codeResources, deep.codeResources});

    seeds(out / "language", languageSeeds());
    seeds(out / "update_feed", feedSeeds());
    seeds(out / "shell_quote", hostileNames());
    fs::remove_all(work);
    return 0;
}

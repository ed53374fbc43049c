/*
 * Runs the built command-line scanner as a separate process on app bundles made for the test, then
 * checks its exit status and printed output. JSON mode is read as one record per line and held
 * against answers worked out separately: a plain directory walk, llvm-lipo and the plans of the
 * sample generator. The walk still borrows languageCode, isRemovableLanguage and PathPolicy from
 * the scan headers, so it checks what is found and summed rather than how codes are spelled. Other
 * tests pin the seal fields, the refusals, the statistics and the choice of kept languages. Each
 * test works in its own temporary folder.
 */
#include "platform/ToolRunner.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/PathPolicy.h"
#include "support/BundleBuilder.h"
#include "support/CodeSeal.h"
#include "support/Json.h"
#include "support/SampleApps.h"
#include "support/TempDir.h"
#include "support/ToolchainBinaries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace BundleScanner;

namespace {

// The build directory is compiled in, so the scanner must already stand at this place when the
// tests run.
const fs::path tool = fs::path(PARVELA_BUILD_DIR) / "tools/parvela-scan/parvela-scan";

// A set drops order and repeats, so comparisons do not depend on how the scanner sorts its arrays.
std::set<std::string> stringSet(const JsonValue& array)
{
    std::set<std::string> items;
    for (const auto& item : array.array())
        items.insert(item.string());
    return items;
}

// A file that cannot be opened or is shorter than four bytes counts as no Mach-O file.
bool startsWithMachO(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char head[4] = {};
    if (!in.read(reinterpret_cast<char*>(head), 4))
        return false;
    // Puts the first byte on top whatever the host's byte order: the bytes CF FA ED FE become
    // 0xCFFAEDFE, the 64-bit magic as a little-endian file stores it.
    const std::uint32_t magic = (std::uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    // Thin 32-bit, thin 64-bit, fat and 64-bit fat magics, each in both byte orders.
    for (const std::uint32_t known : {0xFEEDFACEu, 0xCEFAEDFEu, 0xFEEDFACFu, 0xCFFAEDFEu, 0xCAFEBABEu, 0xBEBAFECAu,
                                      0xCAFEBABFu, 0xBFBAFECAu})
        if (magic == known)
            return true;
    return false;
}

// What a plain walk with std::filesystem sees in a bundle, to hold the scanner's answer against.
struct PlainWalk {
    std::set<std::string> binaries;
    // Holds nested and empty .lproj folders too, while lprojBytes gets an entry only once a
    // regular file is found.
    std::set<std::string> languages;
    std::map<std::string, std::int64_t> lprojBytes; // by code of the outermost .lproj folder
};

PlainWalk plainWalk(const fs::path& bundle)
{
    PlainWalk walk;
    // The walk must spell its paths as the scanner prints them, because the two sets of binaries
    // are compared as strings.
    const fs::path root = PathPolicy::canonical(bundle);
    // Mach-O files elsewhere, such as in Contents/Resources, are not expected in a record.
    const std::vector<fs::path> codeFolders{root / "Contents/MacOS", root / "Contents/Frameworks", root / "Contents/PlugIns",
                                            root / "Contents/XPCServices", root / "Contents/Helpers",
                                            root / "Contents/Library/LoginItems"};
    // The iterator does not follow links to directories by default, so the walk stays inside the
    // bundle.
    for (auto it = fs::recursive_directory_iterator(root / "Contents"); it != fs::recursive_directory_iterator(); ++it) {
        // Looks at the entry itself, not at a link's target, so a link is neither a directory nor
        // a regular file below.
        const auto status = it->symlink_status();
        const fs::path relative = it->path().lexically_relative(root);
        std::optional<std::string> outermost;
        // Runs from the top down and stops at the first match: a file in fr.lproj/x/de.lproj is
        // booked under fr, and its bytes count once.
        for (const auto& part : relative)
            if (part.extension() == ".lproj") {
                outermost = languageCode(part.stem().string());
                break;
            }
        if (fs::is_directory(status) && it->path().extension() == ".lproj")
            walk.languages.insert(languageCode(it->path().stem().string()));
        // This has to come before the file is opened: opening a fifo for reading would block until
        // a writer appears.
        if (!fs::is_regular_file(status))
            continue;
        if (outermost)
            walk.lprojBytes[*outermost] += static_cast<std::int64_t>(fs::file_size(it->path()));
        const bool inCodeFolder = std::any_of(codeFolders.begin(), codeFolders.end(), [&](const fs::path& folder) {
            // The added slash keeps a sibling such as Contents/MacOSX from passing as
            // Contents/MacOS.
            return it->path().string().starts_with(folder.string() + "/");
        });
        if (inCodeFolder && startsWithMachO(it->path()))
            walk.binaries.insert(it->path().string());
    }
    return walk;
}

} // namespace

TEST(ParvelaScanTool, JsonRecordsAgreeWithLlvmLipoAndAPlainWalk)
{
    TempDir dir;
    const fs::path folder = dir / "Applications";
    SampleApps::Options options;
    options.seed = 7;
    options.apps = 16;
    options.files = 1600;
    SampleApps::generate(folder, options);

    const ToolResult result = ToolRunner::run(tool, {"--json", folder.string()});
    ASSERT_EQ(result.status, 0) << result.output;

    std::map<std::string, JsonValue> records; // by url
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        auto record = parseJson(line);
        ASSERT_TRUE(record) << line;
        // std::move is only a cast here. The map's pair builds its key first, so the url is taken
        // before the record is moved away. A repeated url is not inserted and shows up in the
        // count below.
        records.emplace((*record)["url"].string(), std::move(*record));
    }
    // Must get the same options as generate(), or the plans would not describe the folders on
    // disk.
    const auto plans = SampleApps::plans(options);
    ASSERT_EQ(records.size(), plans.size()) << result.output;

    std::set<std::string> lipoChecked;
    for (const auto& plan : plans) {
        const fs::path bundle = folder / plan.folder / (plan.name + ".app");
        ASSERT_TRUE(records.contains(bundle.string())) << bundle;
        const JsonValue& record = records.at(bundle.string());
        // These four kinds must be reported with an issue, and the other kinds must have none.
        const bool problem = plan.kind == SampleApps::Kind::missingExecutable || plan.kind == SampleApps::Kind::linkOutside
            || plan.kind == SampleApps::Kind::unknownRegion || plan.kind == SampleApps::Kind::fifo;
        EXPECT_EQ(record["issues"].array().empty(), !problem) << plan.name;

        // Comparing whole sets finds missed entries as well as invented ones.
        const PlainWalk walk = plainWalk(bundle);
        std::set<std::string> scannedBinaries;
        for (const auto& [path, names] : record["binaryArchitectures"].object()) {
            scannedBinaries.insert(path);
            EXPECT_EQ(ToolchainBinaries::llvmLipoArchs(path), stringSet(names)) << path;
            lipoChecked.insert(path);
        }
        EXPECT_EQ(scannedBinaries, walk.binaries) << plan.name;
        EXPECT_EQ(stringSet(record["languages"]), walk.languages) << plan.name;

        // The protected codes come from the record itself, so this checks the sum of bytes and not
        // which languages are protected.
        const auto protectedSet = stringSet(record["protectedLanguages"]);
        std::int64_t removable = 0;
        for (const auto& [code, bytes] : walk.lprojBytes)
            if (isRemovableLanguage(code, protectedSet))
                removable += bytes;
        EXPECT_EQ(static_cast<std::int64_t>(record["languageBytes"].number()), removable) << plan.name;

        const bool mainHasBoth = stringSet(record["mainArchitectures"]).contains("arm64")
            && stringSet(record["mainArchitectures"]).contains("x86_64");
        // Both architectures in the main program are not enough: an issue, or a component of the
        // arm64e or x86_64h kind, also rules out universal.
        EXPECT_EQ(record["universal"].boolean(),
                  !problem && mainHasBoth && plan.kind != SampleApps::Kind::arm64eComponent
                      && plan.kind != SampleApps::Kind::x86_64hComponent)
            << plan.name;
    }
    // More binaries than apps means that some app had more than one, so the lipo comparison did
    // not run over empty or single-entry records only.
    EXPECT_GT(lipoChecked.size(), plans.size());
}

TEST(ParvelaScanTool, JsonShowsWhatTheSealKeeps)
{
    TempDir dir;
    BundleBuilder app = BundleBuilder::app(dir / "Sealed.app", "Sealed", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    app.lproj("Contents/Resources", "fr", {1000, 2000}).lproj("Contents/SharedSupport", "ja", {4000});
    // Sealing comes last so that it covers both language folders.
    CodeSeal::sealDeep(app.path());

    const ToolResult result = ToolRunner::run(tool, {"--json", app.path().string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // Takes the first line only. Without a line break find() gives npos, and substr() then keeps
    // the whole output.
    const auto record = parseJson(result.output.substr(0, result.output.find('\n')));
    ASSERT_TRUE(record) << result.output;
    const fs::path contents = fs::canonical(app.path()) / "Contents";
    const auto& folders = (*record)["languageFolders"].object();
    ASSERT_EQ(folders.size(), 2u) << result.output;
    const JsonValue& fr = folders.at((contents / "Resources/fr.lproj").string());
    EXPECT_EQ(fr["code"].string(), "fr");
    EXPECT_EQ(fr["bytes"].number(), 3000);
    EXPECT_TRUE(fr["keepsSeal"].boolean());
    const JsonValue& ja = folders.at((contents / "SharedSupport/ja.lproj").string());
    EXPECT_EQ(ja["bytes"].number(), 4000);
    EXPECT_FALSE(ja["keepsSeal"].boolean());
    // Only fr counts: the 4000 bytes of ja are listed above but left out because that folder does
    // not keep the seal, giving 3000 rather than 7000.
    EXPECT_EQ((*record)["languageBytes"].number(), 3000);
    EXPECT_TRUE((*record)["sealKeptBinaries"].array().empty());
    EXPECT_TRUE((*record)["languageBlockReason"].isNull());
    EXPECT_TRUE((*record)["universal"].boolean());
}

TEST(ParvelaScanTool, RefusesUnknownOptionsAndUnreadablePaths)
{
    TempDir dir;
    // An unknown option, a missing folder and a missing app in JSON mode must all end the same
    // way, with status 2 and the usage text.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--frobnicate"},
                                                      std::vector<std::string>{(dir / "missing").string()},
                                                      std::vector<std::string>{"--json", (dir / "Gone.app").string()}}) {
        const ToolResult result = ToolRunner::run(tool, arguments);
        EXPECT_EQ(result.status, 2) << arguments.front();
        EXPECT_NE(result.output.find("usage: parvela-scan"), std::string::npos) << result.output;
    }
}

TEST(ParvelaScanTool, StatsShowNoToolProcessForWellFormedBinaries)
{
    TempDir dir;
    SampleApps::Options options;
    options.apps = 4;
    options.files = 200;
    SampleApps::generate(dir / "Applications", options);
    const ToolResult result = ToolRunner::run(tool, {"--stats", (dir / "Applications").string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // The line break in the pattern pins the end of the number, so "bundles: 4" cannot match 40.
    EXPECT_NE(result.output.find("tool processes started: 0\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("bundles: 4\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("4 apps, estimated saving"), std::string::npos) << result.output;
}

TEST(ParvelaScanTool, KeptLanguagesComeFromTheSystemTheSavedListAndKeepWithEveryRegion)
{
    TempDir dir;
    BundleBuilder app = BundleBuilder::app(dir / "Many.app", "Many", ToolchainBinaries::bytes(ToolchainBinaries::universalExecutable()));
    // The names mix hyphen and underscore on purpose: pt_PT and fr_CA must come back as pt-PT and
    // fr-CA.
    for (const char* name : {"pt", "pt-BR", "pt_PT", "fr", "fr_CA", "ja", "de", "Base"})
        app.lproj("Contents/Resources", name, {1000});
    const fs::path config = dir / "config";
    fs::create_directories(config / "Brindlewerk");

    struct Case {
        const char* what;
        const char* lang;
        const char* saved; // the settings' "keptLanguages", or none
        std::vector<std::string> options;
        std::set<std::string> removable;
    };
    // de and Base are missing from every expected set, even with no option, setting or system
    // language naming them. A language with a region keeps its whole family: fr_FR keeps both fr
    // and fr-CA, and pt_BR also keeps pt and pt-PT.
    const std::vector<Case> cases = {
        {"nothing kept beyond the rules", "C.UTF-8", nullptr, {}, {"fr", "fr-CA", "ja", "pt", "pt-BR", "pt-PT"}},
        {"--keep pt keeps every Portuguese", "C.UTF-8", nullptr, {"--keep", "pt"}, {"fr", "fr-CA", "ja"}},
        {"--keep pt_BR too", "C.UTF-8", nullptr, {"--keep", "pt_BR"}, {"fr", "fr-CA", "ja"}},
        {"a French system", "fr_FR.UTF-8", nullptr, {}, {"ja", "pt", "pt-BR", "pt-PT"}},
        {"the saved list", "C.UTF-8", "ja", {}, {"fr", "fr-CA", "pt", "pt-BR", "pt-PT"}},
        {"all three", "fr_FR.UTF-8", "ja", {"--keep", "pt", "--keep", "de"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps one case's saved list from leaking into the next. Removing a file that is not
        // there is no error.
        fs::remove(config / "Brindlewerk/parVELA.conf");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the scanner starts.
        if (c.saved)
            std::ofstream(config / "Brindlewerk/parVELA.conf") << "[General]\nkeptLanguages=" << c.saved << "\n";
        // LANGUAGE, LC_ALL and LC_MESSAGES outrank LANG, so they are unset; otherwise the tester's
        // own locale would decide. Going through env changes the child's environment only.
        std::vector<std::string> words{"-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=" + std::string(c.lang),
                                       "XDG_CONFIG_HOME=" + config.string(), tool.string(), "--json"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(app.path().string());
        const ToolResult result = ToolRunner::run("/usr/bin/env", words);
        ASSERT_EQ(result.status, 0) << result.output;
        const auto record = parseJson(result.output.substr(0, result.output.find('\n')));
        ASSERT_TRUE(record) << result.output;
        std::set<std::string> removable;
        // Kept folders do not appear here at all, so the codes listed are exactly the removable
        // ones.
        for (const auto& [path, folder] : (*record)["languageFolders"].object())
            removable.insert(folder["code"].string());
        EXPECT_EQ(removable, c.removable);
    }
    // The path is valid each time, so the refusal can only come from the value of --keep. Base
    // names an .lproj folder but is no language.
    for (const char* wrong : {"Klingon", "Base", ""}) {
        const ToolResult refused = ToolRunner::run(tool, {"--keep", wrong, app.path().string()});
        EXPECT_EQ(refused.status, 2) << wrong;
        EXPECT_NE(refused.output.find("not a language code"), std::string::npos) << refused.output;
    }
}

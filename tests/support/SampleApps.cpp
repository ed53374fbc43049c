/*
 * Generates a folder of sample app bundles from a seed. plans() decides name, kind and subfolder
 * for each index; generate() walks those plans, and writeApp() turns each into files through a
 * Writer and a BundleBuilder. The Writer shares one Summary and one Random by reference, so each
 * draw shifts the content of what is written later. Adding, dropping or reordering a draw
 * therefore changes the rest of the folder for the same seed.
 */
#include "support/SampleApps.h"

#include "support/CodeSeal.h"
#include "support/MachOBuilder.h"
#include "support/ToolchainBinaries.h"

#include <array>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace SampleApps {
namespace {

// splitmix64: the same sequence on every platform and compiler, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which the algorithm relies on. The state advances
        // by a fixed step, and the mixing below works on a copy.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A bound of 0 returns 0 without drawing, so it does not advance the sequence.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }
    // Draws once whatever the percentage: 45 is true for the values 0 to 44.
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// Given to the first six apps in order. They cover quotes, accented letters, an accent as a
// separate combining character (U+0301), shell command substitution and a newline, so code that
// quotes or compares paths meets them even in a small folder.
const std::array<const char*, 6> specialNames{
    "Tom's \"Quoted\" Editor", "Café Crème",      "Cafe\u0301 Noir",
    "Build $(touch pwned) Tool", "Line\nFeed Viewer", "Ünïcödé Ñotes",
};
const std::array<const char*, 16> firstWords{"Aurora", "Basalt", "Cobalt", "Delta",  "Ember", "Fjord", "Granite", "Harbor",
                                             "Indigo", "Juniper", "Krypton", "Lumen", "Meadow", "Nimbus", "Opal", "Prism"};
const std::array<const char*, 10> secondWords{"Notes", "Studio", "Player", "Mail", "Draw",
                                              "Sync", "Reader", "Code", "Photos", "Maps"};
// Localisation folder names as real bundles carry them, legacy and regional forms included.
const std::array<const char*, 24> optionalLanguages{"de", "de_CH", "English", "fr", "fr-CA", "French", "zh_Hans", "zh-Hant",
                                                    "pt-BR", "pt_PT", "ja", "ko", "es", "es-419", "it", "nl",
                                                    "sv", "ru", "pl", "tr", "ar", "he", "uk", "German"};

// The single route for files that count towards summary.bytes. What BundleBuilder writes by itself
// is not added there.
struct Writer {
    Summary& summary;
    Random& random;

    void file(const fs::path& path, const std::string& bytes)
    {
        fs::create_directories(path.parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write is treated as a failure too, so a truncated file does not pass for a
        // finished one.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        ::close(fd);
        summary.bytes += bytes.size();
    }

    void binary(const fs::path& path, const std::string& bytes)
    {
        // file() creates with mode 0644 less the umask; the chmod after it sets the execute bits
        // regardless of the umask.
        file(path, bytes);
        ::chmod(path.c_str(), 0755);
    }

    void plist(const fs::path& path, const PlistDict& dictionary)
    {
        // One draw per plist picks the encoding, so readers meet both XML and binary forms.
        file(path, encodePlist(dictionary, random.chance(50) ? PlistFormat::xml : PlistFormat::binary));
    }

    // `count` small localisation files in <folder>/<language>.lproj.
    void lproj(const fs::path& folder, const std::string& language, std::size_t count)
    {
        const fs::path dir = folder / (language + ".lproj");
        fs::create_directories(dir);
        for (std::size_t i = 0; i < count; ++i)
            file(dir / ("Strings-" + std::to_string(i) + ".strings"),
                 fillerBytes(64 + random.below(1200), static_cast<std::uint32_t>(random.next())));
    }
};

struct Binaries {
    std::string executable;
    std::string library;
};

const std::string& fixture(const fs::path& path) { return ToolchainBinaries::bytes(path); }

// The default branch also serves the component and problem kinds: they start from universal
// binaries, and writeApp() swaps or omits the single part that differs.
Binaries binariesFor(Kind kind)
{
    switch (kind) {
    case Kind::intelOnly:
        return {fixture(ToolchainBinaries::x86_64Executable()), fixture(ToolchainBinaries::x86_64Library())};
    case Kind::armOnly:
        return {fixture(ToolchainBinaries::arm64Executable()), fixture(ToolchainBinaries::arm64Library())};
    default:
        return {fixture(ToolchainBinaries::universalExecutable()), fixture(ToolchainBinaries::universalLibrary())};
    }
}

std::string x86_64hExecutable()
{
    // Relabels a copy of the x86_64 slice instead of needing another toolchain build: the code
    // bytes stay the same and the header's subtype changes. The input must be thin, or universal()
    // throws.
    const std::string& x86 = fixture(ToolchainBinaries::x86_64Executable());
    return MachOBuilder::universal({x86, MachOBuilder::withSubtype(x86, MachOBuilder::subtypeX86_64h),
                                    fixture(ToolchainBinaries::arm64Executable())});
}

std::string arm64eLibrary()
{
    const std::string& arm = fixture(ToolchainBinaries::arm64Library());
    return MachOBuilder::universal({fixture(ToolchainBinaries::x86_64Library()), arm,
                                    MachOBuilder::withSubtype(arm, MachOBuilder::subtypeArm64e)});
}

// The kind depends on the index alone, and the first matching test wins. Indexes ending in 9 take
// the problems in turn: 9 is missingExecutable, 19 linkOutside, 29 unknownRegion, 39 fifo, and 49
// starts over. Index 59 also fits the intelOnly and armOnly tests but becomes linkOutside; 3 is
// intelOnly and 5 armOnly.
Kind kindFor(std::size_t index)
{
    static constexpr std::array<Kind, 4> problems{Kind::missingExecutable, Kind::linkOutside, Kind::unknownRegion, Kind::fifo};
    if (index % 10 == 9)
        return problems[(index / 10) % problems.size()];
    if (index % 15 == 4)
        return index % 30 == 4 ? Kind::arm64eComponent : Kind::x86_64hComponent;
    if (index % 7 == 3)
        return Kind::intelOnly;
    if (index % 9 == 5)
        return Kind::armOnly;
    return Kind::universal;
}

// "Base" and "en" come first and are unconditional, which matters because nested bundles take the
// front of this list. One draw is made per optional language, so the number of draws is the same
// however many are picked.
std::vector<std::string> languagesFor(Random& random)
{
    std::vector<std::string> languages{"Base", "en"};
    for (const char* language : optionalLanguages)
        if (random.chance(45))
            languages.emplace_back(language);
    return languages;
}

// One nested bundle (plug-in, XPC service, helper app, login item) with its own binary and lproj folders.
void nestedBundle(Writer& writer, const fs::path& bundle, const std::string& executable, const std::string& binary,
                  const std::vector<std::string>& languages, std::size_t filesPerLproj)
{
    writer.plist(bundle / "Contents/Info.plist", {{"CFBundleExecutable", executable},
                                                  {"CFBundleIdentifier", "com.example.nested." + executable},
                                                  {"CFBundleDevelopmentRegion", std::string("en")}});
    writer.binary(bundle / "Contents/MacOS" / executable, binary);
    for (const auto& language : languages)
        writer.lproj(bundle / "Contents/Resources", language, filesPerLproj);
}

void writeApp(const fs::path& root, const AppPlan& plan, std::size_t fileBudget, Writer& writer)
{
    Random& random = writer.random;
    const fs::path bundle = root / plan.folder / (plan.name + ".app");
    // Clears an earlier run's bundle, whose leftover files would otherwise mix with the new ones.
    fs::remove_all(bundle);
    BundleBuilder builder(bundle);
    const fs::path contents = bundle / "Contents";
    const std::string executable = "Main" + std::to_string(plan.index);
    const Binaries binaries = binariesFor(plan.kind);
    const std::vector<std::string> languages = languagesFor(random);

    PlistDict info{{"CFBundleExecutable", executable},
                   {"CFBundleIdentifier", "com.example.sample." + std::to_string(plan.index)},
                   {"CFBundleName", plan.name},
                   {"CFBundleShortVersionString", std::string("1.") + std::to_string(plan.index % 10)},
                   {"CFBundleDevelopmentRegion", std::string(plan.kind == Kind::unknownRegion ? "Elvish" : "en")}};
    if (plan.index % 3 == 0)
        info["CFBundleDisplayName"] = plan.name + " Pro";
    writer.plist(contents / "Info.plist", info);

    // For missingExecutable the Info.plist above still names the file; just the binary is left
    // out.
    if (plan.kind != Kind::missingExecutable)
        writer.binary(contents / "MacOS" / executable,
                      plan.kind == Kind::x86_64hComponent ? x86_64hExecutable() : binaries.executable);

    // Where the localisation files go: the app itself, its frameworks and its nested bundles.
    const std::size_t frameworks = 1 + random.below(3);
    // The draw stands on the left of || so that it happens for every kind. With the operands
    // swapped, arm64eComponent would skip it and shift the sequence. That kind needs the plug-in
    // because its arm64e slice lives there.
    const bool plugIn = random.chance(60) || plan.kind == Kind::arm64eComponent;
    const bool xpc = random.chance(40);
    const bool helper = random.chance(35);
    const bool loginItem = random.chance(25);
    const std::size_t nestedLanguages = std::min<std::size_t>(languages.size(), 4);
    // Counts the lproj folders that will share the budget; the bools add as 0 or 1. With 13
    // languages, 2 frameworks, a plug-in and a helper this is 13 + 2*4 + 2*4 = 29. A new place for
    // localisations has to be added here too.
    const std::size_t lprojFolders = languages.size() + frameworks * nestedLanguages
        + (plugIn + xpc + helper + loginItem) * nestedLanguages;
    // Seven tenths of the budget go to localisations: 3000 files over 29 folders give 2100 / 29 =
    // 72 each. The minimum of 1 lets a small budget be exceeded: 10 files over 29 folders still
    // writes 29.
    const std::size_t perLproj = std::max<std::size_t>(1, fileBudget * 7 / 10 / std::max<std::size_t>(lprojFolders, 1));
    const std::vector<std::string> fewLanguages(languages.begin(), languages.begin() + static_cast<long>(nestedLanguages));

    for (const auto& language : languages)
        writer.lproj(contents / "Resources", language, perLproj);
    // Some makers keep localised templates outside Resources, where the usual seal rules do not let
    // them go missing. Written without drawing from the random sequence, so every other app stays
    // as it was.
    if (plan.index % 11 == 2)
        writer.file(contents / "SharedSupport/Templates/it.lproj/Template.strings",
                    fillerBytes(400 + plan.index, static_cast<std::uint32_t>(plan.index)));
    // The remaining three tenths become plain assets, 900 for a budget of 3000, each of 32 to 2031
    // bytes.
    const std::size_t resources = fileBudget * 3 / 10;
    for (std::size_t i = 0; i < resources; ++i)
        writer.file(contents / "Resources" / ("Assets/asset-" + std::to_string(i) + ".dat"),
                    fillerBytes(32 + random.below(2000), static_cast<std::uint32_t>(random.next())));

    for (std::size_t f = 0; f < frameworks; ++f) {
        const std::string name = "Kit" + std::to_string(f);
        const fs::path version = builder.framework(name, binaries.library);
        for (const auto& language : fewLanguages)
            writer.lproj(bundle / version / "Resources", language, perLproj);
    }
    if (plugIn)
        nestedBundle(writer, contents / "PlugIns/Share.appex", "Share",
                     plan.kind == Kind::arm64eComponent ? arm64eLibrary() : binaries.library, fewLanguages, perLproj);
    if (xpc)
        nestedBundle(writer, contents / "XPCServices/Worker.xpc", "Worker", binaries.executable, fewLanguages, perLproj);
    if (helper)
        nestedBundle(writer, contents / "Helpers" / (plan.name + " Helper.app"), "Helper", binaries.executable,
                     fewLanguages, perLproj);
    if (loginItem)
        nestedBundle(writer, contents / "Library/LoginItems/Launcher.app", "Launcher", binaries.executable, fewLanguages,
                     perLproj);

    if (plan.kind == Kind::linkOutside)
        builder.link("Contents/Resources/SharedLibraries", "/usr/lib");
    if (plan.kind == Kind::fifo)
        builder.fifo("Contents/Resources/control.pipe");
}

} // namespace

std::vector<AppPlan> plans(const Options& options)
{
    // A generator of its own, so calling plans() again with the same options gives the same list
    // and does not disturb the sequence generate() uses for content.
    Random random(options.seed);
    std::vector<AppPlan> result;
    for (std::size_t i = 0; i < options.apps; ++i) {
        AppPlan plan;
        plan.index = i;
        plan.kind = kindFor(i);
        // The index at the end keeps names distinct when the same two words are drawn twice, as in
        // "Aurora Notes 17". Without that, one app would replace another on disk.
        plan.name = i < specialNames.size()
            ? std::string(specialNames[i])
            : std::string(firstWords[random.below(firstWords.size())]) + " " + secondWords[random.below(secondWords.size())]
                + " " + std::to_string(i);
        plan.folder = i % 8 == 6 ? "Utilities" : "";
        result.push_back(std::move(plan));
    }
    return result;
}

Summary generate(const fs::path& folder, const Options& options)
{
    Summary summary;
    // Starts from a different state than plans() does, so contents do not repeat the draws that
    // chose the names.
    Random random(options.seed ^ 0x5A4D504C45ull);
    Writer writer{summary, random};
    fs::create_directories(folder);
    // 300000 files over 100 apps give 3000 each, and the result is at least 10. The inner max
    // avoids dividing by zero when no apps are asked for.
    const std::size_t perApp = std::max<std::size_t>(options.files / std::max<std::size_t>(options.apps, 1), 10);
    for (const auto& plan : plans(options)) {
        writeApp(folder, plan, perApp, writer);
        ++summary.apps;
        // Runs before the next app is written. Files the callback adds show up in summary.files,
        // which is counted at the end, but not in summary.bytes.
        if (options.afterEachApp)
            options.afterEachApp(BundleBuilder(folder / plan.folder / (plan.name + ".app")), plan);
    }
    // Counted on disk: the builders write a few files of their own.
    std::error_code error;
    // symlink_status does not follow links, so links and named pipes are not counted. Files
    // already in the folder are included, and an iteration error ends the count early without
    // being reported.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (std::error_code ignored; fs::is_regular_file(it->symlink_status(ignored)))
            ++summary.files;
    return summary;
}

void sealWherePossible(const BundleBuilder& app, const AppPlan&)
{
    // std::filesystem::filesystem_error derives from std::runtime_error, so file system failures
    // during sealing are swallowed as well; unrelated exception types still reach the caller.
    try {
        CodeSeal::sealDeep(app.path());
    } catch (const std::runtime_error&) {
        // broken on purpose: left unsigned, and every scan refuses it anyway
    }
}

} // namespace SampleApps

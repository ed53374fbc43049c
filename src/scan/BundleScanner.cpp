/*
 * Builds an application's scan record in one pass: admission check, inventory, architectures per
 * binary, then removable language folders. Problems are collected as issues along the way, and
 * only a refused bundle ends the scan early. The bundle's seals are consulted for each Universal
 * binary and each removable folder, and decide whether its bytes count as savings. What a seal
 * holds back is still recorded, so that the record can explain why nothing is offered.
 */
#include "scan/BundleScanner.h"

#include "platform/BundleExecutable.h"
#include "platform/Errors.h"
#include "platform/OwnBundle.h"
#include "platform/PropertyList.h"
#include "platform/SystemTools.h"
#include "platform/Utf8.h"
#include "scan/BundleScannerCounters.h"
#include "scan/BundleScannerInventory.h"
#include "scan/BundleScannerLanguages.h"
#include "scan/KeptLanguages.h"
#include "scan/MachOArchitectures.h"
#include "scan/PathPolicy.h"
#include "scan/SealedBundle.h"

#include <algorithm>
#include <array>

namespace fs = std::filesystem;

namespace BundleScanner {
namespace {

const std::array<std::string_view, 15> acceptedArchitectures{
    "arm64", "arm64e", "arm64_32", "x86_64", "x86_64h", "i386", "ppc", "ppc64",
    "armv6", "armv7", "armv7s", "armv7k", "armv6m", "armv7m", "armv7em"};

std::string displayName(const fs::path& url, const PropertyList& info)
{
    // The bundle's own display name wins; otherwise the folder name without its extension, so
    // "Foo.app" gives "Foo".
    if (auto name = info.string("CFBundleDisplayName"))
        return *name;
    return PathPolicy::standardized(url).stem().string();
}

// Architectures of one binary: the runner when given; otherwise the header reader, and the lipo
// tool only for binaries the reader cannot vouch for. Sets `toolOutput` to what the tool printed.
std::optional<ArchitectureSet> binaryArchitectures(const fs::path& binary, const ToolRunner::Runner& runner,
                                                   std::string& toolOutput)
{
    const std::vector<std::string> arguments{"-archs", binary.string()};
    // A given runner replaces both the header reader and the fallback, and its runs are not
    // counted in toolRuns.
    if (runner) {
        const ToolResult result = runner(SystemTools::lipo(), arguments);
        toolOutput = result.output;
        return architectureSet(result);
    }
    // An absent result means the reader could not decide, not that the binary has no
    // architectures, so lipo is asked.
    if (auto names = MachOArchitectures::read(binary))
        return names;
    ++counters().toolRuns;
    const ToolResult result = ToolRunner::run(SystemTools::lipo(), arguments);
    toolOutput = result.output;
    return architectureSet(result);
}

} // namespace

std::optional<ArchitectureSet> architectureSet(const ToolResult& result)
{
    if (!result.succeeded())
        return std::nullopt;
    const auto pieces = Utf8::splitAtWhitespace(result.output);
    if (pieces.empty())
        return std::nullopt;
    ArchitectureSet names;
    for (const auto& piece : pieces) {
        // One unknown word voids the whole answer: "arm64 x86_64 foo" gives nothing rather than
        // two names, so other output is not taken for a partial list.
        if (std::find(acceptedArchitectures.begin(), acceptedArchitectures.end(), piece) == acceptedArchitectures.end())
            return std::nullopt;
        names.insert(piece);
    }
    return names;
}

AppScan scanWithPool(const fs::path& url, const ToolRunner::Runner& runner)
{
    return scanWithPool(url, runner, OwnBundle::url());
}

namespace {

// The admission's refusal worded in English, for the scan's record of it.
std::string englishRejection(const fs::path& url, const fs::path& ownURL)
{
    try {
        // The wording is fixed when the exception is thrown, so the check runs again with its last
        // argument set for English. Should this second run pass, the English text is empty.
        PathPolicy::validate(url, ownURL, false, true);
    } catch (const std::exception& rejection) {
        return localizedDescription(rejection);
    }
    return {};
}

} // namespace

AppScan scanWithPool(const fs::path& url, const ToolRunner::Runner& runner, const fs::path& ownURL)
{
    // Counted before admission, so refused bundles are included.
    ++counters().bundles;
    std::set<std::string> protectedLanguages{"de", "en", "base"};
    std::vector<ScanIssue> issues;
    const fs::path infoFile = url / "Contents" / "Info.plist";
    const PropertyList::Read infoRead = PropertyList::read(infoFile);
    // An unreadable Info.plist acts as an empty one: the name falls back to the folder's, and the
    // scan goes on.
    const PropertyList info = infoRead.list.value_or(PropertyList{});
    const std::string name = displayName(url, info);

    try {
        // Admission comes before the inventory, so a refused bundle is not searched. Its record
        // holds the name, the basic protected languages and this one issue; the architecture and
        // folder fields stay empty.
        PathPolicy::validate(url, ownURL, false);
    } catch (const std::exception& rejection) {
        issues.emplace_back(url.string(), localizedDescription(rejection), englishRejection(url, ownURL));
        return AppScan{.url = url, .name = name, .protectedLanguages = protectedLanguages, .issues = std::move(issues)};
    }
    // The inventory names a FIFO, a device or an oversized Info.plist; a link it does not read and an
    // open failure it does not see, so those are named here rather than only as a missing executable.
    if (infoRead.refusal == RegularFile::Refusal::symbolicLink || infoRead.refusal == RegularFile::Refusal::cannotOpen
        || infoRead.refusal == RegularFile::Refusal::readFailed)
        issues.emplace_back(infoFile.string(), refusalMessage(infoRead.refusal, infoRead.error, infoFile, false),
                            refusalMessage(infoRead.refusal, infoRead.error, infoFile, true));

    ScanInventory inv = inventory(url, info);
    issues.insert(issues.end(), std::make_move_iterator(inv.issues.begin()), std::make_move_iterator(inv.issues.end()));
    // This set must be complete before the language folders are judged below, or a folder in a
    // protected language would be counted as removable.
    protectedLanguages.insert(inv.protectedLanguages.begin(), inv.protectedLanguages.end());
    // The languages the user reads are kept like development languages, in addition to them.
    protectedLanguages.merge(KeptLanguages::current().subtags());

    std::optional<fs::path> mainURL;
    // Canonical because it is compared with the inventory's paths below. If there is no name or no
    // match, mainArchitectures stays empty, and architectureBlock then reports mainNotNative.
    if (const auto exe = BundleExecutable::name(info))
        mainURL = PathPolicy::canonical(url / "Contents" / ("MacOS/" + *exe));

    // The seals are read only when there is something to judge.
    std::optional<SealedBundle> seals;
    // Creates the seal reader on first use and hands out the same one afterwards, for binaries and
    // folders alike.
    const auto sealed = [&]() -> SealedBundle& {
        if (!seals)
            seals.emplace(PathPolicy::canonical(url));
        return *seals;
    };

    ArchitectureSet architectures;
    ArchitectureSet mainArchitectures;
    std::map<std::string, ArchitectureSet> perBinary;
    std::set<std::string> sealKeptBinaries;
    bool hasUniversalBinary = false;
    std::int64_t thinningBytes = 0;
    counters().codeBinaries += inv.binaries.size();
    for (const auto& [binary, size] : inv.binaries) {
        std::string toolOutput;
        const auto names = binaryArchitectures(binary, runner, toolOutput);
        // The binary gets an issue but no entry in perBinary. The issue alone is enough to
        // withhold both offers, since AppScan requires an empty issue list for each.
        if (!names) {
            issues.emplace_back(binary.string(), "Architekturprüfung fehlgeschlagen: " + toolOutput,
                                "The architecture check failed: " + toolOutput);
            continue;
        }
        architectures.insert(names->begin(), names->end());
        perBinary[binary.string()] = *names;
        if (mainURL && binary == *mainURL)
            mainArchitectures = *names;
        // Universal here means both of these names; a binary with arm64 and arm64e does not count.
        if (names->contains("arm64") && names->contains("x86_64")) {
            hasUniversalBinary = true;
            if (sealed().keepsSealThinned(binary))
                thinningBytes += size / static_cast<std::int64_t>(names->size());
            else
                sealKeptBinaries.insert(binary.string());
        }
    }

    std::set<std::string> languages;
    // Lists all languages found, protected ones included; only the folder loop below filters.
    for (const auto& [code, bytes] : inv.locales)
        languages.insert(code);
    std::map<std::string, LanguageFolder> languageFolders;
    std::int64_t languageBytes = 0;
    for (const auto& [folder, bytes] : inv.localeFolders) {
        // The code comes from the folder name without its extension, so "fr.lproj" passes "fr" to
        // languageCode.
        const std::string code = languageCode(fs::path(folder).stem().string());
        if (!isRemovableLanguage(code, protectedLanguages))
            continue;
        const bool keepsSeal = sealed().keepsSealWithout(folder);
        // Entered even when the seal forbids removal, because languageBlockReason and
        // sealKeptFolders look for exactly those folders.
        languageFolders.emplace(folder, LanguageFolder{code, bytes, keepsSeal});
        if (keepsSeal)
            languageBytes += bytes;
    }

    // `id` is not named here, so its default initializer generates a new one for this record.
    return AppScan{.url = url,
                   .name = name,
                   .architectures = std::move(architectures),
                   .mainArchitectures = std::move(mainArchitectures),
                   .binaryArchitectures = std::move(perBinary),
                   .protectedLanguages = std::move(protectedLanguages),
                   .hasUniversalBinary = hasUniversalBinary,
                   .languages = std::move(languages),
                   .thinningBytes = thinningBytes,
                   .languageBytes = languageBytes,
                   .issues = std::move(issues),
                   .languageFolders = std::move(languageFolders),
                   .sealKeptBinaries = std::move(sealKeptBinaries)};
}

} // namespace BundleScanner

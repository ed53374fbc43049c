/*
 * Decides what may be offered for a scanned bundle, from the fields of its record and a host
 * architecture. One function picks the first architecture rule that applies, another words it, and
 * thinning is offered only when no rule does. For languages the saved byte count decides the
 * offer, and the folder list explains why there is none. Nothing is cached, so each answer follows
 * the fields as they stand at the call.
 */
#include "scan/AppScan.h"

#include "platform/AppText.h"
#include "scan/HostArchitecture.h"

#include <algorithm>

bool AppScan::hasRemovableLanguages() const
{
    // languageBytes counts only folders whose removal keeps the seal, so a bundle with nothing but
    // sealed folders is not offered.
    return languageBytes > 0 && issues.empty();
}

bool AppScan::universal() const
{
    return universal(HostArchitecture::current());
}

bool AppScan::universal(const std::string& host) const
{
    // The flag is needed besides the rules: an app with only native single-architecture binaries
    // has no block reason, yet nothing to thin.
    return hasUniversalBinary && issues.empty() && !architectureBlockReason(host);
}

std::string AppScan::architectureToRemove(const std::string& host)
{
    return host == "arm64" ? "x86_64" : "arm64";
}

ArchitectureBlock AppScan::architectureBlock(const std::string& host) const
{
    // Also catches an empty set, as when the main executable was not found or could not be read.
    if (!mainArchitectures.contains(host))
        return ArchitectureBlock::mainNotNative;

    const bool foreignComponent = std::any_of(binaryArchitectures.begin(), binaryArchitectures.end(),
        [&](const auto& entry) { return entry.second.empty() || !entry.second.contains(host); });
    if (foreignComponent)
        return ArchitectureBlock::foreignComponent;

    // On an arm64 host {arm64, x86_64} passes both checks, {arm64, arm64e} passes the one above
    // but stops here, and {x86_64} has already stopped there.
    const bool unusualVariant = std::any_of(binaryArchitectures.begin(), binaryArchitectures.end(),
        [](const auto& entry) {
            return std::any_of(entry.second.begin(), entry.second.end(),
                               [](const std::string& name) { return name != "arm64" && name != "x86_64"; });
        });
    if (unusualVariant)
        return ArchitectureBlock::unusualVariant;

    // Past the checks above every binary with two architectures is one the cleaner would thin.
    const bool anyThinnable = std::any_of(binaryArchitectures.begin(), binaryArchitectures.end(),
        [&](const auto& entry) { return entry.second.size() > 1 && !sealKeptBinaries.contains(entry.first); });
    // Blocks only when sealed binaries are all there is to thin. With one sealed and one free
    // Universal binary the app stays eligible, and sealKeptBinaries names the one to leave alone.
    if (!sealKeptBinaries.empty() && !anyThinnable)
        return ArchitectureBlock::sealedBinaries;

    return ArchitectureBlock::none;
}

std::optional<std::string> AppScan::architectureBlockReason(const std::string& host, bool english) const
{
    switch (architectureBlock(host)) {
    case ArchitectureBlock::none:
        return std::nullopt;
    case ArchitectureBlock::mainNotNative:
        return AppText::choose(english,
            "Das Hauptprogramm unterstützt die native Architektur dieses Macs nicht. Keine Architekturänderung.",
            "The main program does not support this Mac's native architecture. No architecture change.");
    case ArchitectureBlock::foreignComponent:
        return AppText::choose(english,
            "Die App enthält Komponenten, die nicht nativ auf diesem Mac laufen. Keine Architekturänderung.",
            "The app contains components that do not run natively on this Mac. No architecture change.");
    case ArchitectureBlock::unusualVariant:
        return AppText::choose(english, "Ungewöhnliche Architekturvarianten: App wird nicht automatisch verschlankt.",
                               "Unusual architecture variants: the app is not trimmed automatically.");
    case ArchitectureBlock::sealedBinaries:
        return AppText::choose(english,
            "Signatur würde ungültig: Die Universal-Programmdateien sind als Ressourcen versiegelt. Keine "
            "Architekturänderung.",
            "The signature would break: the Universal binaries are sealed as resources. No architecture change.");
    }
    // Every enumerator returns inside the switch; this covers the path the compiler still sees
    // after it.
    return std::nullopt;
}

std::optional<std::string> AppScan::languageBlockReason(bool english) const
{
    const bool keptBytes = std::any_of(languageFolders.begin(), languageFolders.end(),
        [](const auto& entry) { return !entry.second.keepsSeal && entry.second.bytes > 0; });
    // Any removable bytes mean there is an offer and so no reason to give. Without sealed folders
    // that hold bytes there is nothing to explain either.
    if (languageBytes > 0 || !keptBytes)
        return std::nullopt;
    return AppText::choose(english, "Signatur würde ungültig: Die Sprachordner sind versiegelt. Keine Sprachänderung.",
                           "The signature would break: the language folders are sealed. No language change.");
}

std::set<std::string> AppScan::sealKeptFolders() const
{
    std::set<std::string> kept;
    for (const auto& [path, folder] : languageFolders)
        if (!folder.keepsSeal)
            kept.insert(path);
    return kept;
}

#include "scan/AppScan.h"

#include "scan/HostArchitecture.h"

#include <algorithm>

AppScan::AppScan(std::filesystem::path url, std::string name, ArchitectureSet architectures,
                 ArchitectureSet mainArchitectures, std::map<std::string, ArchitectureSet> binaryArchitectures,
                 std::set<std::string> protectedLanguages, bool hasUniversalBinary, std::set<std::string> languages,
                 std::int64_t thinningBytes, std::int64_t languageBytes, std::vector<ScanIssue> issues)
    : id(Uuid::make()), url(std::move(url)), name(std::move(name)), architectures(std::move(architectures)),
      mainArchitectures(std::move(mainArchitectures)), binaryArchitectures(std::move(binaryArchitectures)),
      protectedLanguages(std::move(protectedLanguages)), hasUniversalBinary(hasUniversalBinary),
      languages(std::move(languages)), thinningBytes(thinningBytes), languageBytes(languageBytes),
      issues(std::move(issues))
{
}

bool AppScan::hasRemovableLanguages() const
{
    return languageBytes > 0 && issues.empty();
}

bool AppScan::universal() const
{
    return universal(HostArchitecture::current());
}

bool AppScan::universal(const std::string& host) const
{
    return hasUniversalBinary && issues.empty() && !architectureBlockReason(host);
}

std::string AppScan::architectureToRemove(const std::string& host)
{
    return host == "arm64" ? "x86_64" : "arm64";
}

std::optional<std::string> AppScan::architectureBlockReason(const std::string& host) const
{
    if (!mainArchitectures.contains(host))
        return "Das Hauptprogramm unterstützt die native Architektur dieses Macs nicht. Keine Architekturänderung.";

    const bool foreignComponent = std::any_of(binaryArchitectures.begin(), binaryArchitectures.end(),
        [&](const auto& entry) { return entry.second.empty() || !entry.second.contains(host); });
    if (foreignComponent)
        return "Die App enthält Komponenten, die nicht nativ auf diesem Mac laufen. Keine Architekturänderung.";

    const bool unusualVariant = std::any_of(binaryArchitectures.begin(), binaryArchitectures.end(),
        [](const auto& entry) {
            return std::any_of(entry.second.begin(), entry.second.end(),
                               [](const std::string& name) { return name != "arm64" && name != "x86_64"; });
        });
    if (unusualVariant)
        return "Ungewöhnliche Architekturvarianten: App wird nicht automatisch verschlankt.";

    return std::nullopt;
}

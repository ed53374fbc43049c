/*
 * Tells whether an app's foreign code has to stay and puts the cause into words. applies gives the
 * decision; reason expects it to have been true, since its last text serves for every cause not
 * recognised before.
 */
#include "scan/RetainedArchitecture.h"

#include "platform/AppText.h"
#include "scan/SealNotes.h"

namespace RetainedArchitecture {
namespace {

// On an arm64 host, x86_64 with i386 counts as Intel-only, while x86_64 with arm64 does not.
bool intelOnlyOnAppleSilicon(const AppScan& scan, const std::string& host)
{
    const auto& main = scan.mainArchitectures;
    return host == "arm64" && main.contains("x86_64") && !main.contains("arm64");
}

} // namespace

bool applies(const AppScan& scan, const std::string& host)
{
    // A scan with issues gives no verdict.
    if (!scan.issues.empty())
        return false;
    return intelOnlyOnAppleSilicon(scan, host) || (scan.hasUniversalBinary && scan.architectureBlockReason(host));
}

std::string reason(const AppScan& scan, const std::string& host, bool english)
{
    // Tested first, so an Intel-only app gets this text even when its binaries are also sealed.
    if (intelOnlyOnAppleSilicon(scan, host))
        return AppText::choose(english,
            "Intel-App: benötigt auf Apple Silicon Rosetta. Der Intel-Code wird weiterhin gebraucht und bleibt erhalten.",
            "Intel app: requires Rosetta on Apple Silicon. Intel code is still needed and will be retained.");
    if (scan.architectureBlock(host) == ArchitectureBlock::sealedBinaries)
        return SealNotes::architectureReason(english);
    return AppText::choose(english,
        "Enthält nicht native Komponenten oder besondere Architekturvarianten. Benötigter Code wird nicht entfernt.",
        "Contains non-native components or special architecture variants. Required code will not be removed.");
}

} // namespace RetainedArchitecture

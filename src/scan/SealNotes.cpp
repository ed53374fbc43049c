/*
 * Builds the German or English sentences about what an app's seal keeps, from the folder, binary
 * and signature fields of an already filled AppScan. Paths are reduced to their last component,
 * gathered in a set and joined into one list, so the wording does not depend on scan order.
 * Nothing is stored between calls, and the short notes come back empty when they have nothing to
 * report.
 */
#include "scan/SealNotes.h"

#include "platform/AppText.h"

#include <filesystem>
#include <set>

namespace SealNotes {
namespace {

// The separator goes in only once text exists: "fr.lproj" and "ja.lproj" give "fr.lproj,
// ja.lproj", and an empty set gives "".
std::string joined(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The kept folders by their names ("it.lproj"), not their bare codes: a code such as "it" or "am"
// would read as a word of the sentence around it.
std::string keptCodes(const AppScan& scan)
{
    // The set names a folder once even if several paths end in it.
    std::set<std::string> names;
    for (const auto& [path, folder] : scan.languageFolders)
        if (!folder.keepsSeal)
            names.insert(std::filesystem::path(path).filename().string());
    return joined(names);
}

} // namespace

std::string keptLanguages(const AppScan& scan, bool english)
{
    const std::string codes = keptCodes(scan);
    // Without this check the label would appear with no names after it.
    if (codes.empty())
        return {};
    return AppText::choose(english, "Für die gültige Signatur bleiben erhalten: ", "Kept for a valid signature: ") + codes;
}

std::string keptBinaries(const AppScan& scan, bool english)
{
    std::set<std::string> names;
    for (const auto& path : scan.sealKeptBinaries)
        names.insert(std::filesystem::path(path).filename().string());
    if (names.empty())
        return {};
    return AppText::choose(english, "Für die gültige Signatur unverändert: ", "Left whole for a valid signature: ")
        + joined(names);
}

// Does not check for an empty list, so at least one folder must have keepsSeal false.
std::string languagesReason(const AppScan& scan, bool english)
{
    return AppText::choose(english, "Signatur würde ungültig: Das Siegel der App verlangt die Sprachordner ",
                           "Signature would break: its seal requires the language folders ")
        + keptCodes(scan) + AppText::choose(english, ". Sie bleiben erhalten.", ". They are kept.");
}

std::string architectureReason(bool english)
{
    return AppText::choose(english,
                           "Signatur würde ungültig: Das Siegel der App erfasst ihre Universal-Programmdateien als "
                           "gewöhnliche Dateien. Beide Architekturen bleiben erhalten.",
                           "Signature would break: its seal records the Universal binaries as plain files. "
                           "Both architectures are retained.");
}

std::string signatureAlreadyInvalid(const AppScan& scan, bool english)
{
    // notSigned counts only when signatureInvalid is also set.
    if (!scan.signatureInvalid)
        return {};
    if (scan.notSigned)
        return AppText::choose(english, "Nicht signiert", "Not signed");
    return AppText::choose(english, "Signatur bereits ungültig", "Signature already invalid");
}

} // namespace SealNotes

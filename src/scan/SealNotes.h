#pragma once
#include "scan/AppScan.h"

#include <string>

// What a bundle's seal keeps, worded for the user in German or English: the short lines under an
// offered application (also that its signature was invalid already) and the reasons an
// application is not offered at all. Shared by every
// front end, so the window and the command line say the same.
namespace SealNotes {

// "Für die gültige Signatur bleiben erhalten: fr, ja" — the languages of the removable folders
// kept for the seal; empty when none is kept.
std::string keptLanguages(const AppScan& scan, bool english);

// "Für die gültige Signatur unverändert: tool" — the Universal binaries left whole for the seal;
// empty when none is.
std::string keptBinaries(const AppScan& scan, bool english);

// Why no language is offered: every removable folder is required by the seal.
std::string languagesReason(const AppScan& scan, bool english);

// Why no architecture is offered: every Universal binary is sealed as a plain file.
std::string architectureReason(bool english);

// "Signatur bereits ungültig" when the checker refused the bundle before any change
// (scan.signatureInvalid), "Nicht signiert" when it has no signature at all (scan.notSigned);
// empty otherwise.
std::string signatureAlreadyInvalid(const AppScan& scan, bool english);

} // namespace SealNotes

#pragma once
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "scan/ScanInventory.h"

#include <filesystem>
#include <string>
#include <vector>

// The one walk through a bundle that gathers what the scan judges, and the search for
// localisation folders the cleaner removes by.
namespace BundleScanner {

// Walks the bundle's Contents folder once, without following links: code binaries (the main
// executable and Mach-O files below MacOS, Frameworks, PlugIns, XPCServices, Helpers,
// Library/LoginItems), localisation bytes per code, protected development languages and every
// problem, with the German messages the scan shows. Never fails. The first pages of the files it
// reads are asked for a window of entries ahead, so a cold disk serves many at once; the result is
// the one a walk reading one file at a time gives.
ScanInventory inventory(const std::filesystem::path& bundle, const PropertyList& info);

// The localisation folders below `folder` in walk order (standardized paths); links are never
// followed, .lproj folders are not descended into, unreadable folders are skipped silently.
std::vector<std::filesystem::path> localeDirectories(const std::filesystem::path& folder);

// The German issue text for a property list the scan did not read (`refusal` is not none): a link,
// a FIFO or device, a file above RegularFile::propertyListLimit, or the system's "<path>: reason".
std::string refusalMessage(RegularFile::Refusal refusal, int error, const std::filesystem::path& path, bool english = false);

} // namespace BundleScanner

#pragma once
#include "scan/AppScan.h"

#include <cstdint>
#include <string>
#include <vector>

// Text forms of scan records for the diagnostic scanner.
namespace ScanPrinter {

// A JSON string literal of `raw`: invalid UTF-8 replaced, quotes, backslashes and control characters escaped.
std::string jsonText(const std::string& raw);
// A JSON array of string literals.
std::string jsonArray(const std::vector<std::string>& items);
// `text` for one line of a table: invalid UTF-8 replaced, control characters (line feeds too) as spaces.
std::string oneLine(const std::string& text);

// One JSON object (one line, no trailing line feed) with every field of the record except `id`,
// plus universal, hasRemovableLanguages, the block reason for both hosts, and what the seals keep:
// languageFolders (path → code, bytes, keepsSeal), sealKeptBinaries and languageBlockReason. Invalid UTF-8 in
// names and paths is replaced, control characters are escaped.
std::string json(const AppScan& scan);

// The removable languages offered for the record (empty when it is not offered for removal); a
// language whose every folder is kept for the seal is not offered.
std::vector<std::string> offeredLanguages(const AppScan& scan);

// The bytes a cleanup could save on this machine: offered languages plus the offered architecture.
std::int64_t offeredBytes(const AppScan& scan);

// A readable table: name, languages and architecture offered, estimated bytes, issues; then the total.
std::string table(const std::vector<AppScan>& scans);

} // namespace ScanPrinter

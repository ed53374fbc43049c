#pragma once
#include "platform/ToolResult.h"
#include "platform/ToolRunner.h"
#include "platform/OwnBundle.h"
#include "platform/PropertyList.h"
#include "scan/AppScan.h"
#include "scan/ScanInventory.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Turning application bundles into scan records: the language rules shared with the cleaner,
// the one-pass inventory of a bundle, the single-application scan, discovery of the bundles in
// the Applications folders and the two-worker scan over a list of them.
namespace BundleScanner {

// ---- Language rules --------------------------------------------------------------------------

// The normalized code of a localisation folder name (without ".lproj") or a development region:
// "_" becomes "-", gender words are dropped, English/German/Base become en/de/Base; anything else
// keeps its letter case (zh_Hans → zh-Hans, fr-feminine → fr, French stays French).
std::string languageCode(std::string_view name);

// Codes never removed: Base, de, en and their regional forms.
bool keep(std::string_view code);

// `keep`, or the primary subtag is an ISO language code.
bool isKnownLanguage(std::string_view code);

// The primary subtag (or, for a code without one, the lower-cased code itself) is in `protectedSet`.
bool isRequired(std::string_view code, const std::set<std::string>& protectedSet);

// The removal rule: a known ISO language that is neither kept nor required by the bundle.
bool isRemovableLanguage(std::string_view code, const std::set<std::string>& protectedSet);

// Every two- and three-letter ISO language code in lower case, as the locale services list them;
// built once, safely when several threads ask first.
const std::unordered_set<std::string>& knownLanguageCodes();

// The lower-case first piece of a code split at "-" (empty when there is none).
std::string primarySubtag(std::string_view normalizedCode);

// ---- Inventory -------------------------------------------------------------------------------

// Walks the bundle's Contents folder once, without following links: code binaries (the main
// executable and Mach-O files below MacOS, Frameworks, PlugIns, XPCServices, Helpers,
// Library/LoginItems), localisation bytes per code, protected development languages and every
// problem, with the German messages the scan shows. Never fails.
ScanInventory inventory(const std::filesystem::path& bundle, const PropertyList& info);

// The localisation folders below `folder` in walk order (standardized paths); links are never
// followed, .lproj folders are not descended into, unreadable folders are skipped silently.
std::vector<std::filesystem::path> localeDirectories(const std::filesystem::path& folder);

// The German issue text for a property list the scan did not read (`refusal` is not none): a link,
// a FIFO or device, a file above RegularFile::propertyListLimit, or the system's "<path>: reason".
std::string refusalMessage(RegularFile::Refusal refusal, int error, const std::filesystem::path& path, bool english = false);

// ---- Single-application scan -----------------------------------------------------------------

// Scans one bundle into a record; never fails, every problem becomes an issue. The bundle's seals
// decide which removable folders and Universal binaries may change (languageFolders,
// sealKeptBinaries); what they keep is left out of languageBytes and thinningBytes. With a `runner`,
// architectures come from it ("lipo -archs"); without one, from the Mach-O reader and, only when
// that cannot vouch for a binary, from the system's lipo tool.
AppScan scanWithPool(const std::filesystem::path& url, const ToolRunner::Runner& runner = {});
// The same with an explicit own-bundle URL for the admission test.
AppScan scanWithPool(const std::filesystem::path& url, const ToolRunner::Runner& runner,
                     const std::filesystem::path& ownURL);

// The architectures of one "lipo -archs" run: absent unless it exited with 0 and printed only
// (at least one of) the accepted architecture names, separated by whitespace.
std::optional<ArchitectureSet> architectureSet(const ToolResult& result);

// ---- Discovery and the parallel scan -----------------------------------------------------------

// Appends the admitted bundles below `folder` to `apps` (as listed, not canonical) and calls
// `onFound` after each. Hidden entries and linked folders are skipped, .app entries (any case) are
// never searched inside, the program itself is left out. Reports nothing.
void collectApps(const std::filesystem::path& folder, std::vector<std::filesystem::path>& apps,
                 const std::function<void()>& onFound);
void collectApps(const std::filesystem::path& folder, std::vector<std::filesystem::path>& apps,
                 const std::function<void()>& onFound, const std::filesystem::path& ownURL);

// "/Applications", then the Applications folder in the user's home folder.
std::vector<std::filesystem::path> discoveryRoots();

// collectApps over `roots` in order into one list, then duplicates (by standardized path) removed,
// keeping the first.
std::vector<std::filesystem::path> discoverApps(const std::vector<std::filesystem::path>& roots,
                                                const std::function<void()>& onFound = {});
std::vector<std::filesystem::path> discoverApps(const std::vector<std::filesystem::path>& roots,
                                                const std::function<void()>& onFound,
                                                const std::filesystem::path& ownURL);

// Called after every finished bundle with (completed, total, name), one call at a time, in count order.
using Progress = std::function<void(std::size_t completed, std::size_t total, const std::string& name)>;

// Scans every URL with at most two worker threads; one record per URL, in input order. Blocks
// until all are done, so it must not run on the GUI thread.
std::vector<AppScan> scanAll(const std::vector<std::filesystem::path>& urls, const Progress& progress);
// The same with a substitute for the per-bundle scan (tests, diagnostics).
std::vector<AppScan> scanAll(const std::vector<std::filesystem::path>& urls, const Progress& progress,
                             const std::function<AppScan(const std::filesystem::path&)>& scanOne);

// ---- Diagnostics ---------------------------------------------------------------------------------

// Process-wide counters for the diagnostic scanner; never read by the program itself.
struct Counters {
    std::atomic<std::uint64_t> bundles{0};
    std::atomic<std::uint64_t> itemsWalked{0};
    std::atomic<std::uint64_t> codeBinaries{0};
    std::atomic<std::uint64_t> toolRuns{0};
};
Counters& counters();

} // namespace BundleScanner

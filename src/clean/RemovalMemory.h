#pragma once
#include "scan/AppScan.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

// What cleanups removed from each app, with the version the app had then, so that an app whose
// update brought its languages or its other architecture back can be found and cleaned again with
// the same choices. One small file, replaced in one step (AtomicFile), an XML property list holding
// one dictionary with
//   "format"  integer  1
//   "apps"    array    one dictionary per app: "path" (data: the canonical bundle path),
//                      "shortVersion" and "bundleVersion" (strings, empty when the app has none),
//                      "languages" (array of data: the language codes removed) and
//                      "architecture" (string, only when an architecture was removed)
namespace RemovalMemory {

// The file's name in the program's data folder.
inline constexpr const char* fileName = "removals.plist";

// An app's CFBundleShortVersionString and CFBundleVersion.
struct Version {
    std::string shortVersion;
    std::string bundleVersion;
    bool operator==(const Version&) const = default;
};

// What was removed from one app, and its version after the removal.
struct Entry {
    Version version;
    std::set<std::string> languages;
    std::optional<std::string> architecture;
    bool operator==(const Entry&) const = default;
};

// By canonical bundle path.
using Entries = std::map<std::string, Entry>;

struct Loaded {
    Entries entries;
    // A file that could not be read as the memory was moved here, beside it, and is not used.
    std::optional<std::filesystem::path> setAside;
};

// The entries of `file`; none when it does not exist. A file that is damaged (not a property list
// of this form, a link, a FIFO, too large) is renamed to "<name>.damaged-<UTC stamp>" and named
// in `setAside`; when even that fails, it is left where it is and still named. Never throws.
Loaded load(const std::filesystem::path& file);

// Replaces `file` with `entries` in one step, creating its folder; throws the file system's error.
void save(const std::filesystem::path& file, const Entries& entries);

// The version keys of the bundle's Info.plist (empty strings when it has none or cannot be read).
Version versionOf(const std::filesystem::path& bundle);

// What cleaning `scan` removes: the codes of its folders that are removed (those the seal lets go)
// when `languages`, and `architecture`. The version is read from the bundle.
Entry removedFrom(const AppScan& scan, bool languages, const std::optional<std::string>& architecture);

// Adds what a cleanup removed from the app at `path` (canonical): the version becomes the new one,
// languages and architecture join what was removed before.
void remember(Entries& entries, const std::string& path, const Entry& removed);

// What came back to an app: its version differs from the remembered one, and what was removed is
// offered again on a machine of architecture `host` (a remembered language among its removable
// ones; the remembered architecture is the one to remove and the app may be thinned).
struct CameBack {
    bool languages = false;
    bool architecture = false;
    bool any() const { return languages || architecture; }
};
CameBack cameBack(const AppScan& scan, const Entry& remembered, const Version& now, const std::string& host);

// Every scanned app that came back, by the record's id.
std::map<std::string, CameBack> cameBackAmong(const std::vector<AppScan>& scans, const Entries& entries,
                                              const std::string& host);

// The remembered entry of the scanned app (looked up by its canonical path), if any.
const Entry* find(const Entries& entries, const AppScan& scan);

// The mark of an app that came back: "aktualisiert – Sprachen sind wieder da" / "updated — languages are back".
std::string cameBackMark(bool english);
// How many apps came back and are chosen again with the same choices, for a scan's notice.
std::string cameBackSummary(std::size_t count, bool english);

// The notice about a file set aside, in German or English.
std::string setAsideNotice(const std::filesystem::path& setAside, bool english);

} // namespace RemovalMemory

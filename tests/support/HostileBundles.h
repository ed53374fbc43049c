#pragma once
#include "support/BundleBuilder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Bundles made to hurt a scan or a cleanup: links that leave the bundle, link loops, hostile
// names, very deep and very wide trees, FIFOs and sockets, unreadable folders, broken Info.plists
// and broken Mach-O tables. Each case writes one bundle into an Applications folder; the test
// decides what the program must do with it.
namespace HostileBundles {

// Where a case may point its links: the test's stand-in home folder and a folder next to the
// Applications folder (both must stay unchanged whatever the cleanup does).
struct Place {
    std::filesystem::path applications;
    std::filesystem::path home;
    std::filesystem::path outside;
};

struct Case {
    std::string name; // letters and digits only (a test name)
    // Writes the case's bundle below place.applications and returns its path.
    std::function<std::filesystem::path(const Place&)> write;
};

// Test output names a case by its name.
void PrintTo(const Case& hostile, std::ostream* out);

// Every case, in a fixed order with unique names.
std::vector<Case> cases();

// A bundle a cleanup can work on: a Universal main executable "App" and framework "Kit", a thin
// helper, the removable folders fr.lproj and ja.lproj (also inside the framework) and the kept
// de, en, Base and French folders.
BundleBuilder cleanableApp(const std::filesystem::path& bundle);

// A chain of `depth` nested folders named "d" below `folder` (far beyond PATH_MAX for large
// depths; written relative to each level), with a file "leaf" at the bottom.
void deepChain(const std::filesystem::path& folder, std::size_t depth);
// `entries` empty files directly in `folder`.
void wideFolder(const std::filesystem::path& folder, std::size_t entries);
// A bound Unix domain socket at `file` (the socket itself is closed; the file stays).
void socketAt(const std::filesystem::path& file);

// Info.plist contents that cannot serve a bundle: empty, truncated, binary garbage, top level of
// the wrong type, executable name of the wrong type. (name, bytes)
std::vector<std::pair<std::string, std::string>> brokenInfoPlists();
// Mach-O files with every kind of broken fat table or thin header. (name, bytes)
std::vector<std::pair<std::string, std::string>> brokenMachOFiles();

// A record of a tree: for every item (links not followed) its type, permission bits, size and a
// SHA-256 of its content (files) or target (links). Works on trees deeper than PATH_MAX.
struct Item {
    char type = '?'; // d f l p s c b
    unsigned mode = 0;
    std::uint64_t size = 0;
    std::string hash;
    bool operator==(const Item&) const = default;
};
using Snapshot = std::map<std::string, Item>; // relative path ("#<sha>" for very long ones) → item

// The tree below `root`, leaving out the subtrees whose relative paths are in `excluded`.
Snapshot snapshot(const std::filesystem::path& root, const std::set<std::string>& excluded = {});
// Human-readable differences between two snapshots (empty when equal).
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after);

// One round of an attacker: `folder` is moved aside and a link to `elsewhere` put in its place for a
// moment, then the folder is moved back.
void swapForLinkBriefly(const std::filesystem::path& folder, const std::filesystem::path& elsewhere);

// Removes `root` and everything below it, also trees deeper than PATH_MAX and locked folders.
void removeTree(const std::filesystem::path& root);

} // namespace HostileBundles

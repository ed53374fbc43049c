#pragma once
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The sealed resources of a bundle (_CodeSignature/CodeResources): which files the rules seal
// below a bundle's content root, and how each is recorded. Reading a seal hashes nothing; the
// signature check compares the recorded hashes.
namespace ResourceSeal {

// One entry of "rules2": a POSIX extended regular expression on the path relative to the content
// root; the matching rule with the highest weight decides.
struct Rule {
    std::string pattern;
    bool omit = false;     // not sealed at all
    bool optional = false; // sealed, but may be missing
    bool nested = false;   // code in here is nested code with its own signature
    double weight = 1;

    bool operator==(const Rule&) const = default;
};

// The rules bundles are usually sealed with (localisation folders optional, Info.plist omitted,
// code folders nested).
std::vector<Rule> usualRules();

// Rules compiled once; a pattern that does not compile never matches.
class RuleSet {
public:
    explicit RuleSet(std::vector<Rule> rules);
    ~RuleSet();
    RuleSet(const RuleSet&) = delete;
    RuleSet& operator=(const RuleSet&) = delete;

    // The deciding rule for `relative`; absent when no rule matches (the path is not sealed).
    const Rule* match(const std::string& relative) const;

    // `rules` compiled, shared with earlier calls on this thread for the same list: nearly every
    // seal carries the same rules, and compiling them is a good part of reading a small seal.
    static std::shared_ptr<const RuleSet> shared(const std::vector<Rule>& rules);

private:
    struct Compiled;
    std::vector<Rule> rules_;
    std::vector<std::unique_ptr<Compiled>> compiled_;
};

// One item that the rules seal.
struct Item {
    enum class Kind { file, link, nestedCode };
    Kind kind = Kind::file;
    std::string relative; // to the content root, "/"-separated
    std::filesystem::path path;
    Rule rule;
};

// One path a seal names, as recorded.
struct Entry {
    std::optional<std::string> hash;    // SHA-256 ("hash2") when recorded, else SHA-1
    bool sha1 = false;                  // `hash` is a SHA-1 digest
    std::optional<std::string> symlink; // a link's recorded target
    bool optional = false;              // may be missing
    bool nestedCode = false;            // recorded by its code directory hash or a requirement

    bool operator==(const Entry&) const = default;
};

using RecordedFiles = std::map<std::string, Entry>;

// Walks `root` without following links and lists every item the rules seal, in walk order.
// The top-level "_CodeSignature" folder and the paths in `excluded` (the main executable) are
// left out; nested code (see isNestedCode, with the seal's `recorded` entries when there is a seal)
// is listed once and not entered. `unreadable` receives folders that could not be listed.
std::vector<Item> collect(const std::filesystem::path& root, const RuleSet& rules,
                          const std::set<std::filesystem::path>& excluded,
                          std::vector<std::filesystem::path>* unreadable = nullptr,
                          const RecordedFiles* recorded = nullptr);

// What a seal says: its rules and every path it names, relative to the content root. Read from
// "rules2"/"files2", or from "rules"/"files" in a seal written before those existed.
struct Contents {
    std::vector<Rule> rules;
    RecordedFiles files;

    bool operator==(const Contents&) const = default;
};

// The seal in a parsed CodeResources dictionary; absent unless it holds a rule and a file dictionary.
std::optional<Contents> read(const PropertyList& seal);

// A seal file as every reader of seals takes it: its bytes, read through readSealFile (so the scan
// and the signature check share one bound), and what they say (the plain XML form through SealXml,
// anything else through PropertyList); `contents` is absent when the bytes could not be read or
// are not a seal.
struct SealFile {
    RegularFile::Contents bytes;
    std::optional<Contents> contents;
};
// Without `withHashes` no entry carries its hash (sha1 false), for readers that judge names only.
SealFile readSeal(const std::filesystem::path& file, bool withHashes = true);

// True when the seal lets the named path `relative` be missing: its entry is marked optional, or
// the deciding rule makes it optional or omits it.
bool mayBeMissing(const RuleSet& rules, const std::string& relative, const Entry& entry);

// True for a folder that is a bundle with code of its own: one of the usual bundle extensions
// (.app, .framework …), or, whatever its extension, a folder holding its own Info.plist and
// _CodeSignature folder.
bool isBundleFolder(const std::filesystem::path& folder);

// The seal's own test for nested code at `relative` (the item `path`): the seal records it by code
// directory hash or requirement, or a `nested` rule decides it and it is a bundle folder (for a
// folder) or a Mach-O file (for a file). `recorded` is the seal's entries, absent without a seal.
bool isNestedCode(const Rule* rule, const std::string& relative, const std::filesystem::path& path, bool folder,
                  const RecordedFiles* recorded);

// Where a bundle keeps its parts: app bundles under Contents, versioned frameworks under
// Versions/Current (resolved), shallow bundles at the top.
struct BundleLayout {
    std::filesystem::path root;       // the content root the seal's paths are relative to
    std::filesystem::path infoPlist;  // bound to special slot 1 of the main executable
    std::filesystem::path seal;       // _CodeSignature/CodeResources, bound to special slot 3
    std::filesystem::path executableFolder; // where CFBundleExecutable lives
};
BundleLayout layout(const std::filesystem::path& bundle);

// True for the first four bytes of a thin or Universal Mach-O file (a link, a FIFO or a device is
// not opened and gives false).
bool isMachO(const std::filesystem::path& file);

// The whole seal (CodeResources) or detached signature at `file`, read through RegularFile with its
// sealLimit (128 MiB): a link, a FIFO, a device or a larger file is refused, never waited on.
RegularFile::Contents readSealFile(const std::filesystem::path& file);

} // namespace ResourceSeal

/*
 * Reads the resource seal of a bundle and lists the items its rules cover. A seal file becomes
 * Contents, that is rules and recorded entries; the rules are compiled into a RuleSet, and collect
 * walks the content root asking match about each relative path. The recorded entries can be handed
 * to the walk as well, where they take part in telling nested code from plain files. layout
 * supplies the content root that relative paths start from, and must agree with the seal being
 * read.
 */
#include "scan/ResourceSeal.h"

#include "scan/PathPolicy.h"
#include "scan/SealXml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ResourceSeal {

// regfree may only follow a successful regcomp, which `valid` records. RuleSet holds each one by
// pointer, so a regex_t stays where it was compiled while the vector grows.
struct RuleSet::Compiled {
    regex_t regex{};
    bool valid = false;
    ~Compiled()
    {
        if (valid)
            regfree(&regex);
    }
};

namespace {

const std::array<std::string, 13> bundleExtensions = {".app", ".framework", ".xpc", ".appex", ".bundle", ".plugin",
                                                      ".kext", ".dext", ".systemextension", ".qlgenerator",
                                                      ".mdimporter", ".saver", ".prefPane"};

// Bundles what stays the same through the recursion. It borrows the arguments of collect and must
// not outlive that call; `recorded` and `unreadable` may be null.
struct Walk {
    const RuleSet& rules;
    const std::set<fs::path>& excluded;
    const RecordedFiles* recorded;
    std::vector<Item>& items;
    std::vector<fs::path>* unreadable;
};

// `prefix` is the path of `folder` relative to the content root, empty at the top, so that rules
// see "Resources/a.txt" however deep the root itself lies.
void walk(const fs::path& folder, const std::string& prefix, const Walk& context)
{
    const RuleSet& rules = context.rules;
    std::vector<Item>& items = context.items;
    std::vector<fs::path>* unreadable = context.unreadable;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) {
        if (unreadable)
            unreadable->push_back(folder);
        return;
    }
    std::vector<fs::directory_entry> entries;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error) {
            if (unreadable)
                unreadable->push_back(folder);
            break;
        }
        entries.push_back(*listing);
    }
    // Sorted so the seal and the check list items in the same order on every file system.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        // Skipped only at the top; a folder of that name further down is judged by the rules like
        // any other.
        if (prefix.empty() && name == "_CodeSignature")
            continue;
        // Compared as a path, with no link resolved, so excluded paths must be built from the same
        // `root` that was given to collect.
        if (context.excluded.count(entry.path()))
            continue;
        const fs::file_status status = entry.symlink_status(error);
        if (error)
            continue;
        const Rule* rule = rules.match(relative);
        if (fs::is_symlink(status)) {
            if (rule && !rule->omit)
                items.push_back({Item::Kind::link, relative, entry.path(), *rule});
        } else if (fs::is_directory(status)) {
            // A folder that is not nested code is entered even when no rule matches it or its rule
            // omits it, since another rule may still seal something below. The rule must exist
            // here because the item stores a copy of it.
            if (rule && isNestedCode(rule, relative, entry.path(), true, context.recorded))
                items.push_back({Item::Kind::nestedCode, relative, entry.path(), *rule});
            else
                walk(entry.path(), relative, context);
        } else if (fs::is_regular_file(status)) {
            if (!rule || rule->omit)
                continue;
            const bool code = isNestedCode(rule, relative, entry.path(), false, context.recorded);
            items.push_back({code ? Item::Kind::nestedCode : Item::Kind::file, relative, entry.path(), *rule});
        }
    }
}


bool flag(const PropertyList& dictionary, const char* key)
{
    return dictionary.boolean(key).value_or(false);
}

// A rule's weight: a real, or an integer taken as the unsigned number the list stores.
std::optional<double> number(const PropertyList::Value& value)
{
    if (const auto real = value.real())
        return real;
    // A negative integer is the signed reading of a large unsigned one, so -1 becomes about 1.8e19
    // and outweighs ordinary rules instead of losing to them.
    if (const auto whole = value.integer())
        return static_cast<double>(static_cast<std::uint64_t>(*whole));
    return std::nullopt;
}

std::vector<Rule> rulesOf(const PropertyList& node)
{
    std::vector<Rule> rules;
    node.forEach([&](const std::string& pattern, const PropertyList::Value& value) {
        Rule rule{pattern};
        // A plain true keeps the defaults, including weight 1; a plain false drops the pattern. A
        // value that is neither a boolean nor a dictionary is skipped as well.
        if (const auto on = value.boolean()) {
            if (!*on)
                return;
        } else if (const auto options = value.dictionary()) {
            rule.omit = flag(*options, "omit");
            rule.optional = flag(*options, "optional");
            rule.nested = flag(*options, "nested");
            rule.weight = number(options->value("weight")).value_or(1);
        } else {
            return;
        }
        rules.push_back(std::move(rule));
    });
    return rules;
}

Entry entryOf(const PropertyList::Value& value)
{
    Entry entry;
    // A bare data value is a SHA-1 digest. In a dictionary "hash2" wins and "hash" is only the
    // substitute, so `sha1` is set just when the digest kept is the older kind.
    if (auto hash = value.data()) {
        entry.hash = std::move(hash);
        entry.sha1 = true;
    } else if (const auto fields = value.dictionary()) {
        entry.hash = fields->data("hash2");
        if (!entry.hash) {
            entry.hash = fields->data("hash");
            entry.sha1 = entry.hash.has_value();
        }
        entry.symlink = fields->string("symlink");
        entry.optional = flag(*fields, "optional");
        entry.nestedCode = fields->contains("cdhash") || fields->contains("requirement");
    }
    return entry;
}

} // namespace

// The values after each pattern are omit, optional, nested and weight.
// "Resources/de.lproj/locversion.plist" matches at 1, 20, 1000 and 1100, so the last decides and
// it is omitted; "Resources/Base.lproj/a.nib" matches at 1000 and 1010, so it is not optional as
// other localisations are.
std::vector<Rule> usualRules()
{
    return {
        {"^.*", false, false, false, 1},
        {"^[^/]+$", false, false, true, 10},
        {"^(Frameworks|SharedFrameworks|PlugIns|Plug-ins|XPCServices|Helpers|MacOS|Library/(Automator|Spotlight|LoginItems))/",
         false, false, true, 10},
        {".*\\.dSYM($|/)", false, false, false, 11},
        {"^(.*/)?\\.DS_Store$", true, false, false, 2000},
        {"^Info\\.plist$", true, false, false, 20},
        {"^version\\.plist$", false, false, false, 20},
        {"^embedded\\.provisionprofile$", false, false, false, 20},
        {"^PkgInfo$", true, false, false, 20},
        {"^Resources/", false, false, false, 20},
        {"^Resources/.*\\.lproj/", false, true, false, 1000},
        {"^Resources/.*\\.lproj/locversion.plist$", true, false, false, 1100},
        {"^Resources/Base\\.lproj/", false, false, false, 1010},
    };
}

RuleSet::RuleSet(std::vector<Rule> rules) : rules_(std::move(rules))
{
    // Adds one compiled entry for every rule, even one that fails to compile, because match uses
    // the same index for both lists.
    for (const auto& rule : rules_) {
        auto compiled = std::make_unique<Compiled>();
        compiled->valid = regcomp(&compiled->regex, rule.pattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
        compiled_.push_back(std::move(compiled));
    }
}

RuleSet::~RuleSet() = default;

std::shared_ptr<const RuleSet> RuleSet::shared(const std::vector<Rule>& rules)
{
    // Per thread, so no lock is needed and no two threads wait on one compiled expression.
    constexpr std::size_t kept = 8;
    thread_local std::vector<std::shared_ptr<const RuleSet>> recent;
    for (const auto& set : recent)
        if (set->rules_ == rules)
            return set;
    // The set added first goes first, however recently it was used. Callers still holding it are
    // unaffected, as they share ownership.
    if (recent.size() == kept)
        recent.erase(recent.begin());
    recent.push_back(std::make_shared<const RuleSet>(rules));
    return recent.back();
}

// The result points into this set and is valid only while the set lives, so a caller must hold on
// to the shared pointer.
const Rule* RuleSet::match(const std::string& relative) const
{
    const Rule* best = nullptr;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        // regexec finds a match anywhere in the path; only a "^" in the pattern ties it to the
        // start.
        if (!compiled_[i]->valid || regexec(&compiled_[i]->regex, relative.c_str(), 0, nullptr, 0) != 0)
            continue;
        // Only a greater weight replaces the current choice, so of two equal weights the rule
        // earlier in the list wins.
        if (!best || rules_[i].weight > best->weight)
            best = &rules_[i];
    }
    return best;
}

std::vector<Item> collect(const fs::path& root, const RuleSet& rules, const std::set<fs::path>& excluded,
                          std::vector<fs::path>* unreadable, const RecordedFiles* recorded)
{
    std::vector<Item> items;
    walk(root, "", {rules, excluded, recorded, items, unreadable});
    return items;
}

// The order of the tests matters: Contents comes first, then Versions/Current, and whatever has
// neither is taken as shallow.
BundleLayout layout(const fs::path& bundle)
{
    if (fs::is_directory(bundle / "Contents")) {
        const fs::path contents = bundle / "Contents";
        return {contents, contents / "Info.plist", contents / "_CodeSignature" / "CodeResources", contents / "MacOS"};
    }
    if (fs::is_directory(bundle / "Versions" / "Current")) {
        const fs::path version = PathPolicy::canonical(bundle / "Versions" / "Current");
        // A Versions/Current that resolves to a place outside the bundle is not followed; the
        // bundle is then treated as shallow.
        if (PathPolicy::contains(PathPolicy::canonical(bundle), version))
            return {version, version / "Resources" / "Info.plist", version / "_CodeSignature" / "CodeResources", version};
    }
    return {bundle, bundle / "Info.plist", bundle / "_CodeSignature" / "CodeResources", bundle};
}

std::optional<Contents> read(const PropertyList& seal)
{
    // Seals written before the second version name their files only under "files" and "rules".
    const bool second = seal.contains("files2");
    const auto files = seal.dictionary(second ? "files2" : "files");
    const auto rules = seal.dictionary(second ? "rules2" : "rules");
    if (!files || !rules)
        return std::nullopt;
    Contents contents;
    contents.rules = rulesOf(*rules);
    files->forEach([&](const std::string& relative, const PropertyList::Value& value) {
        contents.files.emplace(relative, entryOf(value));
    });
    return contents;
}

bool mayBeMissing(const RuleSet& rules, const std::string& relative, const Entry& entry)
{
    // The entry's own mark settles it without running the expressions.
    if (entry.optional)
        return true;
    const Rule* rule = rules.match(relative);
    return rule && (rule->optional || rule->omit);
}

bool isBundleFolder(const fs::path& folder)
{
    // The comparison is case-sensitive, so a folder ending in ".APP" has to pass the second test
    // instead.
    const std::string extension = folder.extension().string();
    if (std::find(bundleExtensions.begin(), bundleExtensions.end(), extension) != bundleExtensions.end())
        return true;
    // A maker may give a plug-in any extension; what makes it code is its own property list and seal.
    std::error_code error;
    const BundleLayout parts = layout(folder);
    // symlink_status does not follow a link at the end of the path, so a linked Info.plist or
    // _CodeSignature does not count. The CodeResources file itself need not exist.
    return fs::is_regular_file(fs::symlink_status(parts.infoPlist, error))
        && fs::is_directory(fs::symlink_status(parts.seal.parent_path(), error));
}

bool isNestedCode(const Rule* rule, const std::string& relative, const fs::path& path, bool folder,
                  const RecordedFiles* recorded)
{
    // What the seal recorded comes before the rules, so the answer can be true even when `rule` is
    // null.
    if (recorded)
        if (const auto entry = recorded->find(relative); entry != recorded->end() && entry->second.nestedCode)
            return true;
    if (!rule || !rule->nested)
        return false;
    return folder ? isBundleFolder(path) : isMachO(path);
}

bool isMachO(const fs::path& file)
{
    static const std::array<std::string, 8> magics = {
        "\xFE\xED\xFA\xCE", "\xCE\xFA\xED\xFE", "\xFE\xED\xFA\xCF", "\xCF\xFA\xED\xFE",
        "\xCA\xFE\xBA\xBE", "\xBE\xBA\xFE\xCA", "\xCA\xFE\xBA\xBF", "\xBF\xBA\xFE\xCA"};
    RegularFile opened = RegularFile::open(file);
    char head[4];
    // A file shorter than four bytes fails here, before the incomplete head could be compared.
    if (!opened.isOpen() || ::pread(opened.fd(), head, 4, 0) != 4)
        return false;
    return std::find(magics.begin(), magics.end(), std::string(head, 4)) != magics.end();
}

RegularFile::Contents readSealFile(const fs::path& file)
{
    return RegularFile::read(file, RegularFile::sealLimit);
}

SealFile readSeal(const fs::path& file, bool withHashes)
{
    SealFile seal{readSealFile(file), std::nullopt};
    // Returning without contents, but with the failed read in `bytes`, lets a caller tell an
    // unreadable file from one that is not a seal.
    if (!seal.bytes)
        return seal;
    seal.contents = SealXml::read(*seal.bytes, withHashes);
    if (seal.contents)
        return seal;
    if (const auto parsed = PropertyList::parseDictionary(*seal.bytes))
        seal.contents = read(*parsed);
    // read always takes the hashes along, so they are cleared here to keep the promise made for
    // `withHashes`, whichever parser was used.
    if (seal.contents && !withHashes)
        for (auto& [relative, entry] : seal.contents->files) {
            entry.hash.reset();
            entry.sha1 = false;
        }
    return seal;
}

} // namespace ResourceSeal

#include "scan/ResourceSeal.h"

#include "scan/PathPolicy.h"

#include <algorithm>
#include <array>
#include <plist/plist.h>
#include <regex.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ResourceSeal {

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

void walk(const fs::path& root, const fs::path& folder, const std::string& prefix, const RuleSet& rules,
          const std::set<fs::path>& excluded, std::vector<Item>& items, std::vector<fs::path>* unreadable)
{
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
        if (prefix.empty() && name == "_CodeSignature")
            continue;
        if (excluded.count(entry.path()))
            continue;
        const fs::file_status status = entry.symlink_status(error);
        if (error)
            continue;
        const Rule* rule = rules.match(relative);
        if (fs::is_symlink(status)) {
            if (rule && !rule->omit)
                items.push_back({Item::Kind::link, relative, entry.path(), *rule});
        } else if (fs::is_directory(status)) {
            if (rule && rule->nested && isBundleFolder(entry.path()))
                items.push_back({Item::Kind::nestedCode, relative, entry.path(), *rule});
            else
                walk(root, entry.path(), relative, rules, excluded, items, unreadable);
        } else if (fs::is_regular_file(status)) {
            if (!rule || rule->omit)
                continue;
            const bool code = rule->nested && isMachO(entry.path());
            items.push_back({code ? Item::Kind::nestedCode : Item::Kind::file, relative, entry.path(), *rule});
        }
    }
}


bool boolItem(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<double> numberItem(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node && plist_get_node_type(node) == PLIST_REAL) {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    if (node && plist_get_node_type(node) == PLIST_UINT) {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<double>(value);
    }
    return std::nullopt;
}

std::optional<std::string> dataItem(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return std::nullopt;
    char* value = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &value, &length);
    std::string bytes(value ? value : "", value ? length : 0);
    free(value);
    return bytes;
}

std::optional<std::string> stringItem(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    free(value);
    return text;
}

// Calls `each` with every key and value of a dictionary node, in the order the node keeps them.
template <typename Each>
void forEachItem(plist_t dict, Each each)
{
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (!it)
        return;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key)
            break;
        const std::string name = key;
        free(key);
        each(name, value);
    }
    free(it);
}

std::vector<Rule> rulesOf(plist_t node)
{
    std::vector<Rule> rules;
    forEachItem(node, [&](const std::string& pattern, plist_t value) {
        Rule rule{pattern};
        if (plist_get_node_type(value) == PLIST_BOOLEAN) {
            uint8_t on = 0;
            plist_get_bool_val(value, &on);
            if (!on)
                return;
        } else if (plist_get_node_type(value) == PLIST_DICT) {
            rule.omit = boolItem(value, "omit");
            rule.optional = boolItem(value, "optional");
            rule.nested = boolItem(value, "nested");
            rule.weight = numberItem(value, "weight").value_or(1);
        } else {
            return;
        }
        rules.push_back(std::move(rule));
    });
    return rules;
}

Entry entryOf(plist_t value)
{
    Entry entry;
    if (plist_get_node_type(value) == PLIST_DATA) {
        entry.hash = dataItem(value);
        entry.sha1 = true;
    } else if (plist_get_node_type(value) == PLIST_DICT) {
        entry.hash = dataItem(plist_dict_get_item(value, "hash2"));
        if (!entry.hash) {
            entry.hash = dataItem(plist_dict_get_item(value, "hash"));
            entry.sha1 = entry.hash.has_value();
        }
        entry.symlink = stringItem(value, "symlink");
        entry.optional = boolItem(value, "optional");
    }
    return entry;
}

bool isDictionary(plist_t node)
{
    return node && plist_get_node_type(node) == PLIST_DICT;
}

} // namespace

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
    for (const auto& rule : rules_) {
        auto compiled = std::make_unique<Compiled>();
        compiled->valid = regcomp(&compiled->regex, rule.pattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
        compiled_.push_back(std::move(compiled));
    }
}

RuleSet::~RuleSet() = default;

const Rule* RuleSet::match(const std::string& relative) const
{
    const Rule* best = nullptr;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (!compiled_[i]->valid || regexec(&compiled_[i]->regex, relative.c_str(), 0, nullptr, 0) != 0)
            continue;
        if (!best || rules_[i].weight > best->weight)
            best = &rules_[i];
    }
    return best;
}

std::vector<Item> collect(const fs::path& root, const RuleSet& rules, const std::set<fs::path>& excluded,
                          std::vector<fs::path>* unreadable)
{
    std::vector<Item> items;
    walk(root, root, "", rules, excluded, items, unreadable);
    return items;
}

BundleLayout layout(const fs::path& bundle)
{
    if (fs::is_directory(bundle / "Contents")) {
        const fs::path contents = bundle / "Contents";
        return {contents, contents / "Info.plist", contents / "_CodeSignature" / "CodeResources", contents / "MacOS"};
    }
    if (fs::is_directory(bundle / "Versions" / "Current")) {
        const fs::path version = PathPolicy::canonical(bundle / "Versions" / "Current");
        if (PathPolicy::contains(PathPolicy::canonical(bundle), version))
            return {version, version / "Resources" / "Info.plist", version / "_CodeSignature" / "CodeResources", version};
    }
    return {bundle, bundle / "Info.plist", bundle / "_CodeSignature" / "CodeResources", bundle};
}

std::optional<Contents> read(const PropertyList& seal)
{
    const auto root = static_cast<plist_t>(seal.node());
    if (!isDictionary(root))
        return std::nullopt;
    plist_t files = plist_dict_get_item(root, "files2");
    plist_t rules = plist_dict_get_item(root, "rules2");
    // Seals written before the second version name their files only under "files" and "rules".
    if (!files) {
        files = plist_dict_get_item(root, "files");
        rules = plist_dict_get_item(root, "rules");
    }
    if (!isDictionary(files) || !isDictionary(rules))
        return std::nullopt;
    Contents contents;
    contents.rules = rulesOf(rules);
    forEachItem(files, [&](const std::string& relative, plist_t value) { contents.files.emplace(relative, entryOf(value)); });
    return contents;
}

bool mayBeMissing(const RuleSet& rules, const std::string& relative, const Entry& entry)
{
    if (entry.optional)
        return true;
    const Rule* rule = rules.match(relative);
    return rule && (rule->optional || rule->omit);
}

bool isBundleFolder(const fs::path& folder)
{
    const std::string extension = folder.extension().string();
    return std::find(bundleExtensions.begin(), bundleExtensions.end(), extension) != bundleExtensions.end();
}

bool isMachO(const fs::path& file)
{
    static const std::array<std::string, 8> magics = {
        "\xFE\xED\xFA\xCE", "\xCE\xFA\xED\xFE", "\xFE\xED\xFA\xCF", "\xCF\xFA\xED\xFE",
        "\xCA\xFE\xBA\xBE", "\xBE\xBA\xFE\xCA", "\xCA\xFE\xBA\xBF", "\xBF\xBA\xFE\xCA"};
    RegularFile opened = RegularFile::open(file);
    char head[4];
    if (!opened.isOpen() || ::pread(opened.fd(), head, 4, 0) != 4)
        return false;
    return std::find(magics.begin(), magics.end(), std::string(head, 4)) != magics.end();
}

RegularFile::Contents readSealFile(const fs::path& file)
{
    return RegularFile::read(file, RegularFile::sealLimit);
}

} // namespace ResourceSeal

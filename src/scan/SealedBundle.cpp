#include "scan/SealedBundle.h"

#include "platform/BundleExecutable.h"
#include "platform/PropertyList.h"
#include "scan/PathPolicy.h"

#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

struct SealedBundle::Owner {
    ResourceSeal::BundleLayout layout;
    enum class Seal { absent, unreadable, read } seal = Seal::absent;
    std::optional<ResourceSeal::Contents> contents;
    std::shared_ptr<const ResourceSeal::RuleSet> rules; // the seal's, or the usual ones when there is none
    std::optional<fs::path> executable;
    // Where the links the seal requires lead (canonical): a folder they reach must stay, or they
    // would dangle.
    std::vector<fs::path> requiredLinkTargets;
};

// Where an item lies: the bundle whose seal covers it and its path relative to that bundle's
// content root. `covered` is false when the item is outside every content root (for example an
// older version of a framework) or in the seal's own folder.
struct SealedBundle::Place {
    const Owner* owner = nullptr;
    std::string relative;
    bool covered = false;
};

namespace {

// The path below `root` component by component; absent when `item` is not inside it.
std::optional<std::vector<std::string>> componentsBelow(const fs::path& root, const fs::path& item)
{
    auto rootPart = root.begin();
    auto itemPart = item.begin();
    for (; rootPart != root.end(); ++rootPart, ++itemPart) {
        if (rootPart->empty())
            continue;
        if (itemPart == item.end() || *itemPart != *rootPart)
            return std::nullopt;
    }
    std::vector<std::string> components;
    for (; itemPart != item.end(); ++itemPart)
        if (!itemPart->empty())
            components.push_back(itemPart->string());
    if (components.empty())
        return std::nullopt;
    return components;
}

// The canonical destinations of the links `seal` records and does not let go missing.
std::vector<fs::path> requiredLinkTargets(const fs::path& root, const ResourceSeal::Contents& seal,
                                          const ResourceSeal::RuleSet& rules)
{
    std::vector<fs::path> targets;
    for (const auto& [relative, entry] : seal.files)
        if (entry.symlink && !ResourceSeal::mayBeMissing(rules, relative, entry))
            targets.push_back(PathPolicy::canonical((root / relative).parent_path() / *entry.symlink));
    return targets;
}

} // namespace

SealedBundle::SealedBundle(fs::path bundle) : bundle_(std::move(bundle)) {}

SealedBundle::~SealedBundle() = default;

const SealedBundle::Owner& SealedBundle::owner(const fs::path& bundle)
{
    auto& slot = owners_[bundle];
    if (slot)
        return *slot;
    slot = std::make_unique<Owner>();
    Owner& owner = *slot;
    owner.layout = ResourceSeal::layout(bundle);
    if (const auto info = PropertyList::readDictionary(owner.layout.infoPlist))
        if (const auto name = BundleExecutable::name(*info))
            owner.executable = owner.layout.executableFolder / *name;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(owner.layout.seal, error))) {
        // Without a seal of its own, the usual rules still say which folders are nested bundles.
        owner.rules = ResourceSeal::RuleSet::shared(ResourceSeal::usualRules());
        return owner;
    }
    // What may change is judged by names, links and marks; the hashes are the checker's.
    owner.contents = ResourceSeal::readSeal(owner.layout.seal, false).contents;
    owner.seal = owner.contents ? Owner::Seal::read : Owner::Seal::unreadable;
    if (owner.contents) {
        owner.rules = ResourceSeal::RuleSet::shared(owner.contents->rules);
        owner.requiredLinkTargets = requiredLinkTargets(owner.layout.root, *owner.contents, *owner.rules);
    }
    return owner;
}

SealedBundle::Place SealedBundle::locate(const fs::path& item)
{
    fs::path current = bundle_;
    for (;;) {
        const Owner& here = owner(current);
        const auto components = componentsBelow(here.layout.root, item);
        if (!components || components->front() == "_CodeSignature")
            return {&here, {}, false};
        if (!here.rules) // an unreadable seal: nothing below it can be placed
            return {&here, {}, true};
        std::string relative;
        fs::path folder = here.layout.root;
        bool descended = false;
        for (std::size_t i = 0; i + 1 < components->size(); ++i) {
            relative += (i ? "/" : "") + (*components)[i];
            folder /= (*components)[i];
            const ResourceSeal::Rule* rule = here.rules->match(relative);
            const ResourceSeal::RecordedFiles* recorded = here.contents ? &here.contents->files : nullptr;
            if (ResourceSeal::isNestedCode(rule, relative, folder, true, recorded)) {
                current = folder;
                descended = true;
                break;
            }
        }
        if (!descended)
            return {&here, relative + (relative.empty() ? "" : "/") + components->back(), true};
    }
}

bool SealedBundle::reachedByRequiredLink(const fs::path& folder) const
{
    for (const auto& [bundle, owner] : owners_)
        for (const auto& target : owner->requiredLinkTargets)
            if (PathPolicy::contains(folder, target))
                return true;
    return false;
}

bool SealedBundle::keepsSealWithout(const fs::path& folder)
{
    const Place place = locate(folder);
    // Every seal on the way down is read now; a folder a sealed link leads to or into is needed
    // whichever path the link takes.
    if (reachedByRequiredLink(folder))
        return false;
    if (!place.covered || place.owner->seal == Owner::Seal::absent)
        return true;
    if (place.owner->seal == Owner::Seal::unreadable)
        return false;
    const auto& files = place.owner->contents->files;
    const auto mayGo = [&](const std::string& relative, const ResourceSeal::Entry& entry) {
        return ResourceSeal::mayBeMissing(*place.owner->rules, relative, entry);
    };
    if (const auto exact = files.find(place.relative); exact != files.end() && !mayGo(exact->first, exact->second))
        return false;
    const std::string prefix = place.relative + "/";
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix); ++it)
        if (!mayGo(it->first, it->second))
            return false;
    return true;
}

bool SealedBundle::keepsSealThinned(const fs::path& binary)
{
    const Place place = locate(binary);
    if (!place.covered || place.owner->seal == Owner::Seal::absent)
        return true;
    if (place.owner->executable && *place.owner->executable == binary)
        return true;
    if (place.owner->seal == Owner::Seal::unreadable)
        return false;
    const ResourceSeal::Rule* rule = place.owner->rules->match(place.relative);
    if (!rule || rule->omit || rule->nested)
        return true;
    return !place.owner->contents->files.contains(place.relative);
}

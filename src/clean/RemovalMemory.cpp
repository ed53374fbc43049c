/*
 * Keeps a map from canonical bundle paths to what cleanups removed, and compares it with a fresh
 * scan to find apps whose update brought those parts back. The map belongs to the caller: load
 * fills it, remember merges a cleanup into it, and save writes it back, since nothing here holds
 * state between calls. Reading and writing mirror each other, so a key changed in save has to
 * change in the parsing helpers too. For the comparison, cameBackAmong looks up each scan's entry,
 * reads the bundle's current version and lets cameBack decide.
 */
#include "clean/RemovalMemory.h"

#include "platform/AppText.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "platform/UtcStamp.h"
#include "scan/PathPolicy.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace RemovalMemory {
namespace {

// Written by save and demanded by parsed: raising it makes load set aside every file written with
// the old number.
constexpr std::int64_t format = 1;

// One app's dictionary; absent when it is not of this form.
std::optional<std::pair<std::string, Entry>> entryOf(const PropertyList::Value& value)
{
    const auto app = value.dictionary();
    if (!app)
        return std::nullopt;
    const auto path = app->data("path");
    const auto shortVersion = app->string("shortVersion");
    const auto bundleVersion = app->string("bundleVersion");
    // An empty version string is accepted, because save writes one for an app without that key; an
    // empty path is not.
    if (!path || path->empty() || !shortVersion || !bundleVersion)
        return std::nullopt;
    Entry entry{{*shortVersion, *bundleVersion}, {}, {}};
    for (const auto& code : app->array("languages")) {
        const auto text = code.data();
        if (!text)
            return std::nullopt;
        entry.languages.insert(*text);
    }
    // Asking for the key first tells an absent architecture, which is fine, from one that is
    // present but not a string, which spoils the entry.
    if (app->contains("architecture")) {
        entry.architecture = app->string("architecture");
        if (!entry.architecture)
            return std::nullopt;
    }
    return std::pair{*path, std::move(entry)};
}

std::optional<Entries> parsed(const PropertyList& list)
{
    if (list.integer("format") != format)
        return std::nullopt;
    // A list without the key is refused, while an empty array, as save writes for no entries,
    // gives an empty map.
    if (!list.contains("apps"))
        return std::nullopt;
    Entries entries;
    for (const auto& app : list.array("apps")) {
        auto entry = entryOf(app);
        // One malformed app rejects the whole list, so load sets the file aside instead of keeping
        // a part that the next save would make permanent.
        if (!entry)
            return std::nullopt;
        // If a path occurs twice, the later dictionary wins.
        entries.insert_or_assign(std::move(entry->first), std::move(entry->second));
    }
    return entries;
}

fs::path setAsideName(const fs::path& file)
{
    // Staying in the same folder keeps the rename within one file system; "removals.plist" becomes
    // "removals.plist.damaged-" followed by the stamp.
    return file.parent_path() /
        (file.filename().string() + ".damaged-" + UtcStamp::format(std::chrono::system_clock::now(), '-'));
}

} // namespace

Loaded load(const fs::path& file)
{
    struct stat info {};
    // lstat examines a link itself, so a dangling link counts as present and is set aside, not
    // taken for a missing file.
    if (::lstat(file.c_str(), &info) != 0)
        return {};
    const PropertyList::Read read = PropertyList::read(file);
    if (read.list)
        if (auto entries = parsed(*read.list))
            return {std::move(*entries), std::nullopt};
    const fs::path aside = setAsideName(file);
    if (std::rename(file.c_str(), aside.c_str()) == 0)
        return {{}, aside};
    return {{}, file};
}

void save(const fs::path& file, const Entries& entries)
{
    auto apps = PropertyList::Builder::array();
    // Map and set iterate in sorted order, so equal entries are written in the same order each
    // time.
    for (const auto& [path, entry] : entries) {
        auto languages = PropertyList::Builder::array();
        for (const auto& code : entry.languages)
            languages.appendData(code);
        auto app = PropertyList::Builder::dictionary();
        // Paths are stored as data because Linux file names are bytes and need not be valid text.
        app.setData("path", path)
            .setString("shortVersion", entry.version.shortVersion)
            .setString("bundleVersion", entry.version.bundleVersion)
            .set("languages", std::move(languages));
        if (entry.architecture)
            app.setString("architecture", *entry.architecture);
        apps.append(std::move(app));
    }
    auto top = PropertyList::Builder::dictionary();
    top.setInteger("format", format).set("apps", std::move(apps));
    fs::create_directories(file.parent_path());
    AtomicFile::write(file, top.xml());
}

Version versionOf(const fs::path& bundle)
{
    const auto info = PropertyList::readDictionary(bundle / "Contents/Info.plist");
    if (!info)
        return {};
    return {info->string("CFBundleShortVersionString").value_or(""), info->string("CFBundleVersion").value_or("")};
}

Entry removedFrom(const AppScan& scan, bool languages, const std::optional<std::string>& architecture)
{
    Entry entry{versionOf(scan.url), {}, architecture};
    if (languages)
        for (const auto& [folder, removable] : scan.languageFolders)
            if (removable.keepsSeal)
                entry.languages.insert(removable.code);
    return entry;
}

void remember(Entries& entries, const std::string& path, const Entry& removed)
{
    // Creates an empty entry on an app's first cleanup. Later ones add to it: after "de" and then
    // "fr" the set holds both, and a cleanup without an architecture leaves the remembered one in
    // place.
    Entry& entry = entries[path];
    entry.version = removed.version;
    entry.languages.insert(removed.languages.begin(), removed.languages.end());
    if (removed.architecture)
        entry.architecture = removed.architecture;
}

CameBack cameBack(const AppScan& scan, const Entry& remembered, const Version& now, const std::string& host)
{
    // Any difference in either string counts, a downgrade included; with equal versions nothing is
    // reported, whatever the scan still offers.
    if (now == remembered.version)
        return {};
    CameBack back;
    if (scan.hasRemovableLanguages())
        for (const auto& [folder, removable] : scan.languageFolders)
            if (removable.keepsSeal && remembered.languages.contains(removable.code))
                back.languages = true;
    back.architecture = remembered.architecture && *remembered.architecture == AppScan::architectureToRemove(host)
        && scan.universal(host);
    return back;
}

std::map<std::string, CameBack> cameBackAmong(const std::vector<AppScan>& scans, const Entries& entries,
                                              const std::string& host)
{
    std::map<std::string, CameBack> back;
    for (const auto& scan : scans)
        if (const Entry* remembered = find(entries, scan))
            if (const CameBack found = cameBack(scan, *remembered, versionOf(scan.url), host); found.any())
                back.emplace(scan.id, found);
    return back;
}

const Entry* find(const Entries& entries, const AppScan& scan)
{
    // Matches only if remember was given the path in the same canonical form. The returned pointer
    // refers into the caller's map and is valid only while that entry exists.
    const auto found = entries.find(PathPolicy::canonical(scan.url).string());
    return found == entries.end() ? nullptr : &found->second;
}

std::string cameBackMark(bool english)
{
    return AppText::choose(english, "aktualisiert – Sprachen sind wieder da", "updated — languages are back");
}

std::string cameBackSummary(std::size_t count, bool english)
{
    const std::string n = std::to_string(count);
    if (count == 0)
        return AppText::choose(english, "Keine App hat seit ihrer Bereinigung wieder, was entfernt wurde.",
                               "No app has what was removed again since it was cleaned.");
    if (count == 1)
        return AppText::choose(english, "1 App wurde aktualisiert und hat wieder, was entfernt wurde; sie ist mit derselben Auswahl vorgemerkt.",
                               "1 app was updated and has what was removed again; it is selected with the same choices.");
    return AppText::choose(english, n + " Apps wurden aktualisiert und haben wieder, was entfernt wurde; sie sind mit derselben Auswahl vorgemerkt.",
                           n + " apps were updated and have what was removed again; they are selected with the same choices.");
}

std::string setAsideNotice(const fs::path& setAside, bool english)
{
    return AppText::choose(english,
                           "Die Liste bereinigter Apps war beschädigt und wurde beiseitegelegt: " + setAside.string(),
                           "The list of cleaned apps was damaged and has been set aside: " + setAside.string());
}

} // namespace RemovalMemory

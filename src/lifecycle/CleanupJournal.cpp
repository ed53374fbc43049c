#include "lifecycle/CleanupJournal.h"

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CleanupJournal {
namespace {

constexpr const char* isoFormat = "%Y-%m-%dT%H:%M:%SZ";

struct FreePlist {
    void operator()(plist_t node) const { plist_free(node); }
};

std::string isoText(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, isoFormat, &utc);
    return text;
}

std::optional<std::chrono::system_clock::time_point> parseIso(const std::string& text)
{
    std::tm utc{};
    const char* end = ::strptime(text.c_str(), isoFormat, &utc);
    if (!end || *end != '\0')
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(::timegm(&utc));
}

// Paths as data: their exact bytes, whatever the encoding of the names.
template <typename Paths>
plist_t pathArray(const Paths& paths)
{
    plist_t array = plist_new_array();
    for (const fs::path& path : paths)
        plist_array_append_item(array, plist_new_data(path.c_str(), path.native().size()));
    return array;
}

std::vector<fs::path> readPaths(plist_t dictionary, const char* key)
{
    std::vector<fs::path> paths;
    plist_t array = plist_dict_get_item(dictionary, key);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY)
        return paths;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        plist_t item = plist_array_get_item(array, i);
        if (plist_get_node_type(item) != PLIST_DATA)
            continue;
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(item, &length);
        if (bytes && length > 0)
            paths.emplace_back(std::string(bytes, length));
    }
    return paths;
}

std::optional<fs::path> dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "share";
    return std::nullopt;
}

} // namespace

std::optional<fs::path> defaultPath()
{
    const auto base = dataHome();
    if (!base)
        return std::nullopt;
    return *base / "parVELA" / "cleanup-journal.plist";
}

void write(const fs::path& journal, const Record& record)
{
    std::unique_ptr<void, FreePlist> root(plist_new_dict());
    plist_dict_set_item(root.get(), "format", plist_new_uint(1));
    plist_dict_set_item(root.get(), "started", plist_new_string(isoText(record.started).c_str()));
    plist_dict_set_item(root.get(), "bundles", pathArray(record.bundles));
    plist_dict_set_item(root.get(), "finished", pathArray(record.finished));
    plist_dict_set_item(root.get(), "backups", pathArray(record.backups));
    plist_t commands = plist_new_array();
    for (const auto& command : record.commands)
        plist_array_append_item(commands, plist_new_data(command.data(), command.size()));
    plist_dict_set_item(root.get(), "commands", commands);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const std::string text(xml ? xml : "", xml ? length : 0);
    plist_to_xml_free(xml);

    // The journal names the user's applications and backups: for the user's eyes only.
    const fs::path folder = journal.parent_path();
    if (!fs::exists(folder)) {
        fs::create_directories(folder.parent_path());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw osError(errno, folder);
    }
    AtomicFile::write(journal, text);
}

std::optional<Leftover> leftover(const fs::path& journal)
{
    const auto list = PropertyList::readDictionary(journal);
    if (!list || list->integer("format") != 1)
        return std::nullopt;
    const auto stamp = list->string("started");
    const auto started = stamp ? parseIso(*stamp) : std::nullopt;
    if (!started)
        return std::nullopt;
    plist_t root = static_cast<plist_t>(list->node());
    const std::vector<fs::path> finished = readPaths(root, "finished");
    Leftover left{{}, readPaths(root, "backups"), *started};
    for (auto& bundle : readPaths(root, "bundles"))
        if (std::find(finished.begin(), finished.end(), bundle) == finished.end())
            left.bundles.push_back(std::move(bundle));
    return left;
}

void dismiss(const fs::path& journal)
{
    ::unlink(journal.c_str());
}

} // namespace CleanupJournal

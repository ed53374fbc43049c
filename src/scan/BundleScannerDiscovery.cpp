/*
 * Walks folder trees for application bundles and returns their paths. discoverApps runs
 * collectApps over one root after another into a single list, then drops repeats. collectApps
 * recurses through plain folders and lets admitted decide whether an .app entry joins the list.
 * The overloads without an ownURL pass OwnBundle::url() to the full ones.
 */
#include "scan/BundleScannerDiscovery.h"

#include "platform/OwnBundle.h"
#include "platform/Errors.h"
#include "scan/PathPolicy.h"

#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace fs = std::filesystem;

namespace BundleScanner {
namespace {

bool hasAppExtension(const std::string& name)
{
    // The extension includes its dot, hence size 4; setting bit 0x20 folds case, so 'A' (0x41)
    // becomes 'a' (0x61) and .APP matches.
    const std::string extension = fs::path(name).extension().string();
    return extension.size() == 4 && (extension[1] | 0x20) == 'a' && (extension[2] | 0x20) == 'p'
        && (extension[3] | 0x20) == 'p';
}

// The visible entries of `folder` in listing order; empty when it cannot be listed.
std::vector<std::string> visibleEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    // Names are copied and the folder closed before the caller recurses, so open descriptors do
    // not pile up with depth.
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

bool admitted(const fs::path& candidate, const fs::path& ownURL)
{
    if (PathPolicy::isLink(candidate) || PathPolicy::bundleID(candidate) == OwnBundle::ownID)
        return false;
    // validate refuses by throwing; turning that into false drops one candidate and lets the walk
    // go on.
    try {
        PathPolicy::validate(candidate, ownURL, false);
        return true;
    } catch (const ParvelaError&) {
        return false; // refused by the policy
    } catch (const fs::filesystem_error&) {
        return false; // its type cannot be read
    }
}

fs::path homeFolder()
{
    // An empty HOME counts as unset and falls through to the user database.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/";
}

} // namespace

void collectApps(const fs::path& folder, std::vector<fs::path>& apps, const std::function<void()>& onFound)
{
    collectApps(folder, apps, onFound, OwnBundle::url());
}

void collectApps(const fs::path& folder, std::vector<fs::path>& apps, const std::function<void()>& onFound,
                 const fs::path& ownURL)
{
    for (const auto& name : visibleEntries(folder)) {
        const fs::path entry = folder / name;
        if (!hasAppExtension(name)) {
            // lstat does not follow links, so one pointing at a parent folder cannot make the
            // recursion endless.
            struct stat info {};
            if (::lstat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                collectApps(entry, apps, onFound, ownURL);
            continue;
        }
        if (!admitted(entry, ownURL))
            continue;
        apps.push_back(entry);
        if (onFound)
            onFound();
    }
}

std::vector<fs::path> discoveryRoots()
{
    return {"/Applications", homeFolder() / "Applications"};
}

std::vector<fs::path> discoverApps(const std::vector<fs::path>& roots, const std::function<void()>& onFound)
{
    return discoverApps(roots, onFound, OwnBundle::url());
}

std::vector<fs::path> discoverApps(const std::vector<fs::path>& roots, const std::function<void()>& onFound,
                                   const fs::path& ownURL)
{
    std::vector<fs::path> apps;
    for (const auto& root : roots)
        collectApps(root, apps, onFound, ownURL);
    std::vector<fs::path> unique;
    std::unordered_set<std::string> seen;
    // The standardized path is only the key; the path kept is the one listed. onFound has already
    // run for repeats, so its calls can outnumber the result.
    for (auto& app : apps)
        if (seen.insert(PathPolicy::standardized(app).string()).second)
            unique.push_back(std::move(app));
    return unique;
}

} // namespace BundleScanner

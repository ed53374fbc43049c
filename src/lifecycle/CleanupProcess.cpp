/*
 * Decides whether a running process is part of an application bundle, and gives processes an
 * equality and a hash. The bundle questions compare physical paths: CleanupBundlePath::physical()
 * resolves the links in the part of a path that exists, and the results are compared in a form
 * that ignores how accents are composed. Equality and hash work on the raw stored values instead
 * and never touch the disk.
 */
#include "lifecycle/CleanupProcess.h"

#include "platform/Unicode.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace CleanupBundlePath {
namespace {

// stat follows links, so a link whose target is gone counts as missing.
bool itemExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void dropTrailingSeparators(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// realpath allocates its result with malloc, hence the free. If it fails, the path is used as
// given.
std::string resolved(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::string joined(const std::string& base, const std::string& component)
{
    if (base.empty())
        return component;
    return base.back() == '/' ? base + component : base + "/" + component;
}

} // namespace

// Walks up to the nearest existing ancestor, resolves that, and puts the missing names back. If
// /link leads to /data and Gone.app does not exist, /link/Gone.app/Contents gives
// /data/Gone.app/Contents. A deleted bundle can thus still be compared with a process running from
// it.
std::string physical(const fs::path& url)
{
    std::string cursor = url.string();
    dropTrailingSeparators(cursor);
    std::vector<std::string> missing;
    while (!cursor.empty() && cursor != "/" && !itemExists(cursor)) {
        const auto slash = cursor.rfind('/');
        // A relative path with no existing part ends here and comes back unresolved.
        if (slash == std::string::npos) {
            missing.insert(missing.begin(), cursor);
            cursor.clear();
            break;
        }
        missing.insert(missing.begin(), cursor.substr(slash + 1));
        cursor = slash == 0 ? std::string("/") : cursor.substr(0, slash);
        // A doubled slash would otherwise leave an empty name for the next round.
        dropTrailingSeparators(cursor);
    }

    std::string result = cursor.empty() ? cursor : resolved(cursor);
    for (const auto& component : missing)
        result = joined(result, component);
    return result;
}

} // namespace CleanupBundlePath

namespace {

// The added slash keeps /Apps/Foo.app2 from counting as inside /Apps/Foo.app.
bool sameOrInside(const std::string& candidate, const std::string& root)
{
    const std::string path = Unicode::nfc(candidate);
    const std::string base = Unicode::nfc(root);
    return path == base || path.starts_with(base + "/");
}

std::string withoutLastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool CleanupProcess::belongs(const fs::path& bundlePath) const
{
    return belongsPhysical(CleanupBundlePath::physical(bundlePath));
}

bool CleanupProcess::belongsPhysical(const std::string& physicalBundle) const
{
    // Either path is enough, so a helper with a bundle of its own nested in this one belongs too.
    for (const auto* candidate : {&bundle, &executable})
        if (*candidate && sameOrInside(CleanupBundlePath::physical(**candidate), physicalBundle))
            return true;
    return false;
}

bool CleanupProcess::isMain(const fs::path& bundlePath) const
{
    const std::string root = CleanupBundlePath::physical(bundlePath);
    // A known bundle decides alone: a nested helper is not the main process, wherever its
    // executable lies. Without one, the executable must sit directly in Contents/MacOS.
    if (bundle)
        return Unicode::canonicallyEqual(CleanupBundlePath::physical(*bundle), root);
    if (executable)
        return Unicode::canonicallyEqual(withoutLastComponent(CleanupBundlePath::physical(*executable)),
                                         root + "/Contents/MacOS");
    return false;
}

// Paths are compared by their stored characters because the hash uses the same; path's own ==
// treats a//b and a/b as equal, which would give equal processes different hashes.
bool operator==(const CleanupProcess& a, const CleanupProcess& b)
{
    const auto samePath = [](const std::optional<fs::path>& x, const std::optional<fs::path>& y) {
        return x.has_value() == y.has_value() && (!x || x->native() == y->native());
    };
    return a.pid == b.pid && a.launched == b.launched && samePath(a.bundle, b.bundle)
        && samePath(a.executable, b.executable) && a.hidden == b.hidden;
}

// Covers the same fields as ==, and must change along with it. Mixing in whether a value is
// present keeps an absent path distinct from an empty one.
std::size_t std::hash<CleanupProcess>::operator()(const CleanupProcess& process) const noexcept
{
    std::size_t seed = 0;
    const auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const auto combinePath = [&](const std::optional<fs::path>& path) {
        combine(path.has_value());
        if (path)
            combine(std::hash<std::string>{}(path->native()));
    };
    combine(std::hash<std::int32_t>{}(process.pid));
    combine(process.launched.has_value());
    if (process.launched)
        combine(std::hash<CleanupProcess::TimePoint::rep>{}(process.launched->time_since_epoch().count()));
    combinePath(process.bundle);
    combinePath(process.executable);
    combine(process.hidden);
    return seed;
}

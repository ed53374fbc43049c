/*
 * Brings paths into comparable forms and decides from them whether an app bundle may be worked on.
 * standardized edits the text alone, canonical also resolves links on disk, and contains compares
 * standardized components, so a caller who needs links resolved must pass canonical paths.
 * validate builds on all three: it checks the path as given, then compares its canonical form with
 * the protected roots and the running app, and last looks at what is on disk. Nothing is
 * remembered between calls.
 */
#include "scan/PathPolicy.h"

#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace PathPolicy {
namespace {

// stat follows links, so a link whose target is gone counts as missing, as does an item that
// cannot be examined.
bool itemExists(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<fs::path> realPath(const fs::path& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return fs::path(resolved.get());
}

std::vector<std::string> components(const fs::path& path)
{
    std::vector<std::string> parts;
    for (const auto& part : standardized(path))
        parts.push_back(part.string());
    return parts;
}

std::string lowercasedExtension(const fs::path& path)
{
    std::string extension = standardized(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Looks at the path as given, because normalizing would fold ".." away by text alone:
// "/a/link/../X.app" becomes "/a/X.app", although on disk ".." leads to the parent of the link's
// target.
bool hasParentComponent(const fs::path& path)
{
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

} // namespace

fs::path standardized(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    std::string text = normal.string();
    // lexically_normal leaves a trailing separator in place ("/a/b/" stays so); the size test
    // keeps the root "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.empty() ? fs::path() : fs::path(text);
}

fs::path canonical(const fs::path& path)
{
    fs::path cursor = path;
    std::vector<fs::path> tail;
    // Moves up one name at a time until something exists. If "/tmp" links to "/private/tmp" and
    // "/tmp/a/b" is missing, the tail becomes "a", "b" and the result is "/private/tmp/a/b".
    while (!itemExists(cursor) && cursor != "/" && !cursor.empty()) {
        fs::path stripped = standardized(cursor);
        if (!stripped.has_relative_path())
            break;
        tail.insert(tail.begin(), stripped.filename());
        cursor = stripped.parent_path();
    }

    fs::path result;
    if (auto resolved = realPath(cursor)) {
        result = *resolved;
    } else {
        std::error_code error;
        result = fs::weakly_canonical(cursor, error);
        if (error)
            result = cursor;
    }
    for (const auto& part : tail)
        result /= part;
    return standardized(result);
}

bool isLink(const fs::path& path)
{
    // lstat("X.app/") follows the link X.app: the item itself is named without trailing separators.
    std::string item = path.string();
    while (item.size() > 1 && item.back() == '/')
        item.pop_back();
    struct stat info {};
    return ::lstat(item.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool contains(const fs::path& outer, const fs::path& inner)
{
    const auto outerParts = components(outer);
    const auto innerParts = components(inner);
    if (innerParts.size() < outerParts.size())
        return false;
    for (std::size_t i = 0; i < outerParts.size(); ++i)
        if (!Unicode::canonicallyEqual(outerParts[i], innerParts[i]))
            return false;
    return true;
}

PropertyList bundleInfo(const fs::path& bundle)
{
    return PropertyList::readDictionary(bundle / "Contents" / "Info.plist").value_or(PropertyList{});
}

std::optional<std::string> bundleID(const fs::path& bundle)
{
    return bundleInfo(bundle).string("CFBundleIdentifier");
}

fs::path validate(const fs::path& bundle, const fs::path& ownURL, bool allowMissing, bool english)
{
    const auto refuse = [english](const std::string& de, const std::string& en) {
        return ParvelaError(AppText::choose(english, de, en));
    };
    // The link test must come before canonical, which would replace the link by its target and
    // hide it.
    if (!bundle.is_absolute() || hasParentComponent(bundle) || lowercasedExtension(bundle) != ".app" || isLink(bundle))
        throw refuse("Kein direktes App-Paket oder symbolischer Link: " + bundle.string(),
                     "Not an app bundle itself, or a symbolic link: " + bundle.string());

    // From here on the resolved path is judged, so a linked parent folder that leads into a
    // protected root is caught too.
    const fs::path candidate = PathPolicy::canonical(bundle);
    for (const auto& root : protectedRoots)
        if (contains(standardized(root), candidate))
            throw refuse("Geschützte System-App: " + candidate.string(), "Protected system app: " + candidate.string());

    const fs::path own = PathPolicy::canonical(ownURL);
    // Refuses the running app's own path, a bundle that encloses it, and a copy elsewhere that
    // carries the same identifier.
    if (candidate == own || (own.extension() == ".app" && contains(candidate, own)) || bundleID(candidate) == OwnBundle::ownID)
        throw refuse("ParVELA selbst ist von Änderungen ausgeschlossen.", "ParVELA itself is excluded from changes.");

    // An item that exists must be a folder with an Info.plist even when `allowMissing` is set;
    // that flag only admits a path where nothing is found.
    if (itemExists(candidate)) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0)
            throw osError(errno, candidate);
        if (S_ISDIR(info.st_mode) && itemExists(candidate / "Contents" / "Info.plist"))
            return candidate;
        throw refuse("Unvollständiges App-Paket: " + candidate.string(), "Incomplete app bundle: " + candidate.string());
    }
    if (allowMissing)
        return candidate;
    throw refuse("App nicht vorhanden: " + candidate.string(), "App not found: " + candidate.string());
}

fs::path validate(const fs::path& bundle, bool allowMissing, bool english)
{
    return validate(bundle, OwnBundle::url(), allowMissing, english);
}

} // namespace PathPolicy

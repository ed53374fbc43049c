#include "clean/BackupRestore.h"

#include "clean/ApplyCommand.h"
#include "clean/ApplyHelper.h"
#include "clean/BundleBackup.h"
#include "clean/BundleCleaner.h"
#include "platform/AppText.h"
#include "platform/Errors.h"
#include "platform/FileCopy.h"
#include "platform/OwnBundle.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace BackupRestore {
namespace {

bool lstatOf(const fs::path& path, struct stat& info)
{
    return ::lstat(path.c_str(), &info) == 0;
}

// A folder (not a link) with a regular Contents/Info.plist.
bool isBundle(const fs::path& path)
{
    struct stat info {};
    struct stat plist {};
    return lstatOf(path, info) && S_ISDIR(info.st_mode) && lstatOf(path / "Contents" / "Info.plist", plist) &&
           S_ISREG(plist.st_mode);
}

bool hasAppExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".app";
}

[[noreturn]] void refuse(bool english, const std::string& de, const std::string& en)
{
    throw ParvelaError(AppText::choose(english, de, en));
}

void refuseUnsafeOrigin(const fs::path& origin, const fs::path& canonical, const Plan& plan, bool english)
{
    for (const auto& root : PathPolicy::protectedRoots)
        if (PathPolicy::contains(PathPolicy::standardized(root), canonical))
            refuse(english, "Geschützter Ort, keine Wiederherstellung: " + canonical.string(),
                   "Protected location, nothing restored: " + canonical.string());
    const fs::path own = PathPolicy::canonical(OwnBundle::url());
    if (canonical == own || (own.extension() == ".app" && PathPolicy::contains(canonical, own)) ||
        PathPolicy::bundleID(plan.copy) == OwnBundle::ownID)
        refuse(english, "ParVELA selbst ist von Änderungen ausgeschlossen.", "ParVELA itself is excluded from changes.");
    if (PathPolicy::contains(plan.folder, canonical) || PathPolicy::contains(canonical, plan.folder) ||
        PathPolicy::isLink(origin))
        refuse(english, "Kein gültiger Ursprungsort für die Wiederherstellung: " + origin.string(),
               "Not a valid place to restore to: " + origin.string());
}

bool denied(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

dev_t deviceOf(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw osError(errno, path);
    return info.st_dev;
}

// Exchanges `source` with the bundle at the origin, or moves it there when none is; the errno of a
// refusal, 0 when done.
int moveIntoPlace(const fs::path& source, const Plan& plan)
{
    const unsigned flags = plan.replaces ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    return ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, plan.origin.c_str(), flags) == 0 ? 0 : errno;
}

void moveAsAdministrator(const fs::path& source, const Plan& plan, bool english,
                         const BundleCleaner::ScriptRunner& runner)
{
    if (const auto problem = ApplyHelper::problem(english))
        throw VarnholtError(VarnholtCode::administratorStepUnusable,
                            AppText::choose(english, "Administratorschritt nicht möglich; keine Administratoranfrage: ",
                                            "The administrator step is not possible; no approval requested: ") +
                                *problem);
    // The helper walks every path from "/" and refuses links on the way, so it gets resolved ones.
    const fs::path resolved = PathPolicy::canonical(source);
    const std::string command = plan.replaces ? ApplyCommand::exchange(plan.origin, resolved, english)
                                              : ApplyCommand::placement(plan.origin, resolved, english);
    BundleCleaner::runPrivileged({command}, english, {plan.origin}, runner);
}

// A new hidden folder beside the origin, on its file system; mkdtemp claims the name, so no other
// process's folder is ever taken for it.
fs::path makeStaging(const Plan& plan, bool english)
{
    std::string pattern = (plan.origin.parent_path() / ("." + plan.origin.filename().string() + ".restore-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        return pattern;
    const int error = errno;
    if (denied(error))
        refuse(english,
               "Die Sicherung liegt auf einem anderen Laufwerk und der Ordner " + plan.origin.parent_path().string() +
                   " ist nicht beschreibbar; bitte die Sicherung zuerst auf dieses Laufwerk kopieren. Keine Änderung.",
               "The backup is on another drive and the folder " + plan.origin.parent_path().string() +
                   " is not writable; please copy the backup to that drive first. No changes.");
    throw osError(error, plan.origin.parent_path());
}

std::uint64_t logicalSize(const fs::path& bundle)
{
    std::uint64_t bytes = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(bundle, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat info {};
        if (lstatOf(it->path(), info) && S_ISREG(info.st_mode))
            bytes += static_cast<std::uint64_t>(info.st_size);
    }
    return bytes;
}

// Moves the replaced bundle from the staging folder into the backup folder in the copy's place.
bool keepInBackup(const Plan& plan, const fs::path& replaced)
{
    if (replaced == plan.copy)
        return true;
    try {
        FileCopy::removeTree(plan.copy);
        FileCopy::copyTree(replaced, plan.copy);
        return true;
    } catch (...) {
        return false;
    }
}

std::string notVerifiedNote(const Plan& plan, const Placed& placed, bool english)
{
    const std::string invalid = AppText::choose(english, "Signatur der wiederhergestellten App ist ungültig.",
                                                "The restored app's signature is not valid.");
    if (placed.replaced.empty()) {
        if (!fs::exists(fs::symlink_status(plan.copy)))
            FileCopy::removeTree(plan.folder);
        return invalid;
    }
    if (!keepInBackup(plan, placed.replaced))
        return invalid + AppText::choose(english, " Die ersetzte Version liegt hier: ", " The version it replaced is here: ") +
               placed.replaced.string();
    if (placed.staging)
        FileCopy::removeTree(*placed.staging);
    try {
        BundleBackup::writeManifest(plan.folder, plan.origin, plan.copy, plan.name, std::chrono::system_clock::now(),
                                    logicalSize(plan.copy), false);
    } catch (...) {
        // The bundle itself is kept either way; only the list shows it less well.
    }
    return invalid + AppText::choose(english, " Die ersetzte Version bleibt in der Sicherung: ",
                                     " The version it replaced stays in the backup: ") +
           plan.folder.string();
}

} // namespace

Plan plan(const BackupCatalog::Entry& backup, bool english)
{
    Plan plan{backup.copy, backup.folder, {}, backup.name, false};
    if (backup.origin.empty())
        refuse(english,
               "Diese Sicherung nennt ihren Ursprungsort nicht (ältere Sicherung); bitte von Hand wiederherstellen: " +
                   backup.folder.string(),
               "This backup does not record where the app came from (an older backup); please restore it by hand: " +
                   backup.folder.string());
    if (backup.copy.parent_path() != backup.folder || !isBundle(backup.copy))
        refuse(english, "Keine Sicherung eines App-Pakets: " + backup.folder.string(),
               "Not a backup of an app bundle: " + backup.folder.string());
    const fs::path& origin = backup.origin;
    if (!origin.is_absolute() || PathPolicy::standardized(origin) != origin || !hasAppExtension(origin))
        refuse(english, "Kein gültiger Ursprungsort für die Wiederherstellung: " + origin.string(),
               "Not a valid place to restore to: " + origin.string());
    const fs::path canonical = PathPolicy::canonical(origin);
    refuseUnsafeOrigin(origin, canonical, plan, english);
    plan.origin = canonical;

    struct stat parent {};
    if (::stat(canonical.parent_path().c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode))
        refuse(english, "Der Ordner, aus dem die App stammt, existiert nicht mehr: " + canonical.parent_path().string(),
               "The folder the app came from no longer exists: " + canonical.parent_path().string());
    struct stat current {};
    if (lstatOf(canonical, current)) {
        if (!isBundle(canonical))
            refuse(english, "Am Ursprungsort liegt kein App-Paket; nichts wurde ersetzt: " + canonical.string(),
                   "What is at the original place is not an app bundle; nothing was replaced: " + canonical.string());
        plan.replaces = true;
    }
    return plan;
}

Placed put(const Plan& plan, bool english, const BundleCleaner::ScriptRunner& runner)
{
    Placed placed;
    fs::path source = plan.copy;
    if (deviceOf(plan.copy) != deviceOf(plan.origin.parent_path())) {
        placed.staging = makeStaging(plan, english);
        source = *placed.staging / plan.copy.filename();
        try {
            FileCopy::copyTree(plan.copy, source);
        } catch (...) {
            FileCopy::removeTree(*placed.staging);
            throw;
        }
    }
    try {
        const int error = moveIntoPlace(source, plan);
        if (error != 0 && !denied(error))
            throw osError(error, plan.origin);
        if (error != 0) {
            moveAsAdministrator(source, plan, english, runner);
            placed.privileged = true;
        }
    } catch (...) {
        if (placed.staging)
            FileCopy::removeTree(*placed.staging);
        throw;
    }
    if (plan.replaces)
        placed.replaced = source;
    return placed;
}

std::string settle(const Plan& plan, const Placed& placed, bool verified, bool english)
{
    if (!verified)
        return notVerifiedNote(plan, placed, english);
    bool removed = placed.replaced.empty() || FileCopy::removeTree(placed.replaced);
    if (placed.staging)
        removed = FileCopy::removeTree(*placed.staging) && removed;
    removed = FileCopy::removeTree(plan.folder) && removed;
    if (removed)
        return {};
    return AppText::choose(english, "Die verbrauchte Sicherung konnte nicht ganz entfernt werden: ",
                           "The spent backup could not be removed completely: ") +
           plan.folder.string();
}

std::string describe(const Plan& plan, bool english)
{
    if (plan.replaces)
        return AppText::choose(english, "Würde ersetzen: ", "Would replace: ") + plan.origin.string() +
               AppText::choose(english, " (durch ", " (with ") + plan.copy.string() + ")";
    return AppText::choose(english, "Würde an den früheren Ort zurücklegen: ", "Would put back at its former place: ") +
           plan.origin.string() + AppText::choose(english, " (dort ist derzeit keine App)", " (no app is there now)");
}

} // namespace BackupRestore

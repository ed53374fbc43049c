/*
 * Checks whether a backup can go back to its recorded place, puts it there, and cleans up
 * afterwards. `plan` only reads the disk and refuses by throwing; `put` takes its result, checks
 * the backup's contents, saves the bundle now at the place and exchanges it, first with the user's
 * rights and then, if these do not suffice, as administrator. The caller then checks the restored
 * signature and passes the outcome to `settle` along with the Placed from `put`, which carries
 * what there is to report. The digest and the staging name are made once in `put`, so both
 * attempts build the same content under the same name.
 */
#include "clean/BackupRestore.h"

#include "change/BundleDigest.h"
#include "change/BundleRestore.h"
#include "change/ChangeFailure.h"
#include "clean/ApplyCommand.h"
#include "clean/ApplyHelper.h"
#include "clean/BundleBackup.h"
#include "clean/BundleCleaner.h"
#include "platform/AppText.h"
#include "platform/BundleExecutable.h"
#include "platform/Errors.h"
#include "platform/OwnBundle.h"
#include "scan/BundleScannerDiscovery.h"
#include "scan/PathPolicy.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BackupRestore {
namespace {

// Uses lstat, so a link is reported as a link and not as what it points to. Any failure gives
// false, not just a missing item, and `info` means something only after true.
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

// Ignores case, so "Foo.APP" passes as well as "Foo.app".
bool hasAppExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    // std::tolower is undefined for negative values, which a plain char can hold for the bytes of
    // a non-ASCII name; the unsigned char parameter keeps them in 0 to 255.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".app";
}

// Being noreturn, it lets callers treat the lines after a failed test as proof that the test
// passed, without an else.
[[noreturn]] void refuse(bool english, const std::string& de, const std::string& en)
{
    throw VarnholtError(VarnholtCode::restoreRefused, AppText::choose(english, de, en));
}

void refuseUnsafeOrigin(const fs::path& origin, const Plan& plan, bool english)
{
    for (const auto& root : PathPolicy::protectedRoots)
        if (PathPolicy::contains(PathPolicy::standardized(root), origin))
            refuse(english, "Geschützter Ort, keine Wiederherstellung: " + origin.string(),
                   "Protected location, nothing restored: " + origin.string());
    // This program is recognised in three ways: the place is its bundle, the place encloses its
    // bundle, or the backup carries its identifier. The last one also catches a copy that was
    // recorded at some other path. Enclosing counts only when the program runs from an .app.
    const fs::path own = PathPolicy::canonical(OwnBundle::url());
    if (origin == own || (own.extension() == ".app" && PathPolicy::contains(origin, own)) ||
        PathPolicy::bundleID(plan.copy) == OwnBundle::ownID)
        refuse(english, "ParVELA selbst ist von Änderungen ausgeschlossen.", "ParVELA itself is excluded from changes.");
    // The place and the backup folder must not nest either way: a place inside the backup would
    // change the source being copied, and a place around it would take the source away in the
    // exchange.
    if (PathPolicy::contains(plan.folder, origin) || PathPolicy::contains(origin, plan.folder) || PathPolicy::isLink(origin))
        refuse(english, "Kein gültiger Ursprungsort für die Wiederherstellung: " + origin.string(),
               "Not a valid place to restore to: " + origin.string());
}

// Only where the scan looks for apps, and only where the recorded path still leads: a manifest the
// user can edit must not choose where root puts a tree, and a link laid since must not either.
void refuseOutsideRoots(const fs::path& origin, const std::vector<fs::path>& roots, bool english)
{
    // Example: /Applications/Tools/Foo.app was recorded and Tools is now a link to /Volumes/T. The
    // path resolves to /Volumes/T/Foo.app, differs from the record and is refused, even if that
    // target were inside one of the roots.
    const fs::path resolved = PathPolicy::canonical(origin);
    if (resolved != origin)
        refuse(english,
               "Der in der Sicherung vermerkte Ort führt inzwischen woandershin (" + resolved.string() +
                   "); nichts wurde wiederhergestellt: " + origin.string(),
               "The place recorded in the backup now leads elsewhere (" + resolved.string() +
                   "); nothing was restored: " + origin.string());
    for (const auto& root : roots) {
        // The root is resolved too, because the origin it is compared with already is; a root
        // reached through a link would otherwise not match.
        const fs::path folder = PathPolicy::canonical(root);
        // The root folder itself is no place for an app, only what lies inside it. One matching
        // root is enough.
        if (resolved != folder && PathPolicy::contains(folder, resolved))
            return;
    }
    refuse(english, "Nicht in einem Programme-Ordner, keine Wiederherstellung: " + origin.string(),
           "Not in an Applications folder, nothing restored: " + origin.string());
}

void refuseAnotherApp(const Plan& plan, bool english)
{
    // A backup without an identifier is refused as well: two missing identifiers would compare
    // equal, and that does not show that both are the same app.
    const auto backedUp = PathPolicy::bundleID(plan.copy);
    const auto there = PathPolicy::bundleID(plan.origin);
    if (backedUp && there == backedUp)
        return;
    const std::string id = there.value_or("?");
    refuse(english,
           "Am Ursprungsort liegt eine andere App (" + id + "); nichts wurde ersetzt: " + plan.origin.string(),
           "Another app (" + id + ") is at the original place; nothing was replaced: " + plan.origin.string());
}

// Adds up regular files only; links and folders count nothing, so files of 100 and 250 bytes
// beside a link give 350. An error ends the walk with the sum so far, which `check` then compares
// with the manifest like any other total.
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

// The backup as the manifest describes it, with a main program that runs and a signature that is
// not broken (an unsigned app stays unsigned): else it is refused before anything changes.
void check(const Plan& plan, bool english)
{
    // Every refusal below ends with this text. Its claim that nothing was changed holds because
    // `put` runs this check before it writes anything.
    const std::string nothing = AppText::choose(english, "; nichts wurde geändert. Die Sicherung liegt hier: ",
                                                "; nothing was changed. The backup is here: ") +
                                plan.folder.string();
    // A manifest without "bytes" skips this comparison; the program and signature tests still
    // apply.
    if (plan.contentBytes && logicalSize(plan.copy) != *plan.contentBytes)
        refuse(english, "Die Sicherung ist nicht mehr vollständig" + nothing, "The backup is no longer complete" + nothing);
    const auto program = BundleExecutable::mainExecutable(plan.copy);
    struct stat info {};
    // The lstat result must be a regular file, so a main program that is a link is refused. Only
    // the owner's execute bit is looked at.
    if (!program || !lstatOf(*program, info) || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)
        refuse(english, "Das Hauptprogramm der Sicherung fehlt oder ist nicht ausführbar" + nothing,
               "The backup's main program is missing or cannot be run" + nothing);
    const ToolResult signature = BundleCleaner::checkSignature(plan.copy);
    // A failed signature check is not yet a refusal: it is asked a second time whether it failed
    // merely because there is no signature.
    if (!signature.succeeded() && !BundleCleaner::notSigned(signature, plan.copy))
        refuse(english, "Die Signatur der Sicherung ist ungültig" + nothing, "The backup's signature is not valid" + nothing);
}

// The folder with its identity now, for a helper that reaches it from "/" without links.
AnchoredFolder anchored(const fs::path& folder, bool english)
{
    // Resolved first, so that the path opened and the identity recorded belong to the same folder.
    const fs::path resolved = PathPolicy::canonical(folder);
    return AnchoredFolder::open(resolved.string(), Identity::of(resolved), english);
}

void restoreAsAdministrator(const Plan& plan, const std::string& digest, const std::string& staging, bool english,
                            const BundleCleaner::ScriptRunner& runner)
{
    // Tested before the runner is used, so the user is not asked to approve a step that cannot
    // run.
    if (const auto helper = ApplyHelper::check(english); !helper)
        throw VarnholtError(VarnholtCode::administratorStepUnusable,
                            AppText::choose(english, "Administratorschritt nicht möglich; keine Administratoranfrage: ",
                                            "The administrator step is not possible; no approval requested: ") +
                                helper.failure());
    // The helper walks every path from "/" and refuses links on the way, so it gets resolved ones.
    const fs::path copy = PathPolicy::canonical(plan.copy);
    // The origin goes in as it is, since `plan` has already required it to resolve to itself.
    BundleCleaner::runPrivileged({ApplyCommand::restore(copy, digest, plan.origin, plan.replaces, staging, english)},
                                 english, {plan.origin}, runner);
}

// Builds and exchanges with the user's rights; false when they do not suffice.
bool restoreAsUser(const Plan& plan, const std::string& digest, const std::string& staging, Placed& placed,
                   bool english)
{
    const AnchoredFolder backup = anchored(plan.folder, english);
    const AnchoredFolder folder = anchored(plan.origin.parent_path(), english);
    // Stays empty when the plan found nothing at the place; otherwise it holds the identity of the
    // bundle that is to be exchanged.
    std::optional<Identity> current;
    if (plan.replaces)
        current = Identity::of(plan.origin);
    try {
        placed.note = restoreBundle({backup, plan.copy.filename().string(), Identity::of(plan.copy), digest},
                                    {folder, plan.origin.filename().string(), current, staging}, english);
        return true;
    } catch (const VarnholtError& failure) {
        // Only missing rights lead on to the administrator step, and only when not running as root
        // already, where asking again would gain nothing. Every other failure goes to the caller.
        if (failure.code == VarnholtCode::changeNeedsRights && ::geteuid() != 0)
            return false;
        throw;
    }
}

// Used after the administrator step, which hands no note back to `put`; the disk is asked instead,
// under the staging name given to that step. When nothing is found there, the text is empty.
std::string leftBeside(const Plan& plan, const std::string& staging, bool english)
{
    const fs::path left = plan.origin.parent_path() / staging;
    struct stat info {};
    if (!lstatOf(left, info))
        return {};
    return AppText::choose(english, "Ein Hilfsordner mit der ersetzten Version blieb neben der App: ",
                           "A hidden folder holding the replaced version stayed beside the app: ") +
           left.string();
}

std::string keptNote(const Placed& placed, bool english)
{
    if (!placed.kept)
        return {};
    return AppText::choose(english, "Die ersetzte Version ist als Sicherung aufbewahrt: ",
                           "The replaced version is kept as a backup: ") +
           placed.kept->string();
}

// Leaves out empty notes and puts one space between the others: "", "A", "B" gives "A B", and all
// empty gives an empty text.
std::string joinedNotes(std::initializer_list<std::string> notes)
{
    std::string text;
    for (const auto& note : notes)
        if (!note.empty())
            text += (text.empty() ? "" : " ") + note;
    return text;
}

} // namespace

Plan plan(const BackupCatalog::Entry& backup, bool english, const std::vector<fs::path>& roots)
{
    // The origin is left empty and `replaces` false until their tests have passed; the helpers
    // called before then read just the copy and the folder from this plan.
    Plan plan{backup.copy, backup.folder, {}, backup.name, false, backup.contentBytes};
    if (backup.origin.empty())
        refuse(english,
               "Diese Sicherung nennt ihren Ursprungsort nicht (ältere Sicherung); bitte von Hand wiederherstellen: " +
                   backup.folder.string(),
               "This backup does not record where the app came from (an older backup); please restore it by hand: " +
                   backup.folder.string());
    // The copy must lie directly in the backup folder, because `put` later opens that folder and
    // reaches the copy by its file name alone.
    if (backup.copy.parent_path() != backup.folder || !isBundle(backup.copy))
        refuse(english, "Keine Sicherung eines App-Pakets: " + backup.folder.string(),
               "Not a backup of an app bundle: " + backup.folder.string());
    const fs::path& origin = backup.origin;
    // A path that is not in standard form is refused rather than corrected, so the place shown to
    // the user is exactly the recorded one.
    if (!origin.is_absolute() || PathPolicy::standardized(origin) != origin || !hasAppExtension(origin))
        refuse(english, "Kein gültiger Ursprungsort für die Wiederherstellung: " + origin.string(),
               "Not a valid place to restore to: " + origin.string());
    refuseUnsafeOrigin(origin, plan, english);
    struct stat parent {};
    // Comes before the test against the roots, so a vanished folder gets its own message.
    if (::lstat(origin.parent_path().c_str(), &parent) != 0)
        refuse(english, "Der Ordner, aus dem die App stammt, existiert nicht mehr: " + origin.parent_path().string(),
               "The folder the app came from no longer exists: " + origin.parent_path().string());
    refuseOutsideRoots(origin, roots, english);
    plan.origin = origin;
    struct stat current {};
    // Nothing at the place is a valid case: `replaces` stays false and `put` makes no backup.
    // Whatever does exist there must be a bundle with the backup's identifier, so an empty folder
    // named Foo.app is refused.
    if (lstatOf(origin, current)) {
        if (!isBundle(origin))
            refuse(english, "Am Ursprungsort liegt kein App-Paket; nichts wurde ersetzt: " + origin.string(),
                   "What is at the original place is not an app bundle; nothing was replaced: " + origin.string());
        plan.replaces = true;
        refuseAnotherApp(plan, english);
    }
    return plan;
}

Plan plan(const BackupCatalog::Entry& backup, bool english)
{
    return plan(backup, english, BundleScanner::discoveryRoots());
}

Placed put(const Plan& plan, bool english, const BundleCleaner::ScriptRunner& runner, const Watch& watch)
{
    check(plan, english);
    // Taken before anything is written and given to whichever attempt builds the copy, which ties
    // the result to the content read here.
    const std::string digest = bundleDigest(anchored(plan.folder, english), plan.copy.filename().string(), english);
    Placed placed;
    if (plan.replaces) {
        // Outside the try below on purpose: when `make` fails it removes its own folder, so there
        // is no extra backup to take back.
        placed.kept = BundleBackup::make(plan.origin, plan.name, plan.folder.parent_path(), english,
                                         std::chrono::system_clock::now(), watch.claimed)
                          .folder;
        if (watch.kept)
            watch.kept(*placed.kept);
    }
    // Chosen once, because the watcher, both attempts and the search for leftovers must all mean
    // the same folder.
    const std::string staging = stagingName(plan.origin.filename().string());
    if (watch.building)
        watch.building(plan.origin.parent_path() / staging);
    try {
        if (!restoreAsUser(plan, digest, staging, placed, english)) {
            restoreAsAdministrator(plan, digest, staging, english, runner);
            placed.privileged = true;
            placed.note = leftBeside(plan, staging, english);
        }
    } catch (...) {
        // Nothing changed at the place: the backup of what is there is one copy too many.
        if (placed.kept) {
            // Only the folder is filled in, as it is the one thing known here that the removal has
            // to act on.
            BackupCatalog::Entry extra;
            extra.folder = *placed.kept;
            try {
                BackupCatalog::remove(extra, english);
            } catch (const VarnholtError&) {
                // It stayed (backupNotRemoved), listed as what it is, a backup of the app still in
                // place: nothing to correct.
            }
        }
        // The inner handler has ended by now, so this rethrows the failure of the restore and not
        // that of the removal.
        throw;
    }
    return placed;
}

std::string settle(const Plan& plan, const Placed& placed, bool verified, bool english, const Watch& watch)
{
    // Returns before any removal, so both the backup and the replaced version are still there to
    // go back to.
    if (!verified)
        return joinedNotes({AppText::choose(english,
                                            "Die Signatur der wiederhergestellten App ist ungültig; die Sicherung bleibt: ",
                                            "The restored app's signature is not valid; the backup stays: ") +
                                plan.folder.string(),
                            keptNote(placed, english), placed.note});
    std::string removal;
    try {
        BackupCatalog::Entry spent;
        spent.folder = plan.folder;
        // Read before the removal renames the folder; afterwards nothing is left at this path to
        // identify.
        const Identity folder = Identity::of(plan.folder);
        // Adds the identity, which `remove` does not pass on. The test is needed because calling
        // an empty std::function throws.
        BackupCatalog::remove(spent, english, [&](const fs::path& hidden) {
            if (watch.removing)
                watch.removing(hidden, folder);
        });
    } catch (const std::exception& error) {
        // The app is already in place, so a failed removal becomes part of the report instead of
        // an error.
        removal = localizedDescription(error);
    }
    return joinedNotes({keptNote(placed, english), placed.note, removal});
}

// Reads only the plan and not the disk, so the text describes the place as it was when `plan` ran.
std::string describe(const Plan& plan, bool english)
{
    if (plan.replaces)
        return AppText::choose(english, "Würde ersetzen: ", "Would replace: ") + plan.origin.string() +
               AppText::choose(english, " (durch ", " (with ") + plan.copy.string() +
               AppText::choose(english, "); die App dort wird zuvor als neue Sicherung aufbewahrt",
                               "); the app there is kept as a new backup first");
    return AppText::choose(english, "Würde an den früheren Ort zurücklegen: ", "Would put back at its former place: ") +
           plan.origin.string() + AppText::choose(english, " (dort ist derzeit keine App)", " (no app is there now)");
}

} // namespace BackupRestore

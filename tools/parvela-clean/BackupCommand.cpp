/*
 * Prints the backups found under a root folder, or puts one of them back, and turns what happened
 * into an exit status. Both entry points first settle which folder is meant and stop with a usage
 * error when that needs a root and there is none. Listing tidies the root, reads its entries and
 * prints them. Restoring reads one entry and plans it; without --yes the plan is described and
 * nothing more happens, with --yes an asynchronous restore runs inside the Qt event loop until it
 * reports its outcome.
 */
#include "BackupCommand.h"

#include "clean/BackupCatalog.h"
#include "clean/BackupRestore.h"
#include "clean/BundleBackup.h"
#include "lifecycle/RestoreRun.h"
#include "platform/AppText.h"
#include "platform/ByteCount.h"
#include "platform/Errors.h"
#include "platform/UtcStamp.h"
#include "ScanPrinter.h"

#include <QCoreApplication>


namespace fs = std::filesystem;
using CleanCommand::ExitStatus;

namespace BackupCommand {
namespace {

fs::path madeAbsolute(const fs::path& path)
{
    // The error_code overload keeps a failed lookup of the current folder from throwing; the path
    // is then used as it was given.
    std::error_code error;
    fs::path made = fs::absolute(path, error);
    return error ? path : made;
}

std::optional<fs::path> rootOf(const CleanOptions& options)
{
    // A given root wins and is taken relative to the current folder. The result is empty just when
    // no root was given and there is no default either.
    if (options.backupRoot)
        return madeAbsolute(*options.backupRoot);
    return BundleBackup::defaultRoot();
}

std::string noRootMessage(bool english)
{
    return AppText::choose(english, "Kein Benutzerordner für die Sicherungen (HOME ist nicht gesetzt); bitte --backup-root angeben.",
                           "No home folder for the backups (HOME is not set); please give --backup-root.");
}

std::string pathOrNull(const fs::path& path)
{
    // An empty path becomes a bare null, without quotes, so a reader of the JSON can tell a
    // missing value from text.
    return path.empty() ? std::string("null") : ScanPrinter::jsonText(path.string());
}

std::string jsonLine(const BackupCatalog::Entry& entry)
{
    return "{\"path\":" + ScanPrinter::jsonText(entry.folder.string()) + ",\"origin\":" + pathOrNull(entry.origin) +
           ",\"place\":" + pathOrNull(entry.place) +
           ",\"name\":" + ScanPrinter::jsonText(entry.name) + ",\"created\":" + ScanPrinter::jsonText(UtcStamp::format(entry.created)) +
           ",\"bytes\":" + std::to_string(entry.bytes) + "}";
}

std::string textLines(const BackupCatalog::Entry& entry, bool english)
{
    const std::string origin = entry.origin.empty()
        ? AppText::choose(english, "nicht vermerkt (ältere Sicherung)", "not recorded (an older backup)")
        : ScanPrinter::oneLine(entry.place.string());
    return ScanPrinter::oneLine(entry.name) + " · " + UtcStamp::format(entry.created) + " · " +
           ByteCount::text(static_cast<std::int64_t>(entry.bytes), english) + "\n  " +
           AppText::choose(english, "Herkunft: ", "From: ") + origin + "\n  " +
           AppText::choose(english, "Sicherung: ", "Backup: ") + ScanPrinter::oneLine(entry.folder.string()) + "\n";
}

std::string totalLine(const std::vector<BackupCatalog::Entry>& entries, const fs::path& root, bool english)
{
    if (entries.empty())
        return AppText::choose(english, "Keine Sicherungen in ", "No backups in ") + ScanPrinter::oneLine(root.string()) + "\n";
    const std::string n = std::to_string(entries.size());
    const std::string mb =
        ByteCount::text(static_cast<std::int64_t>(BackupCatalog::totalBytes(entries)), english);
    // The empty list has returned above, so the singular is for exactly one entry: 1 gives "1
    // backup, ", 2 gives "2 backups, ".
    return AppText::choose(english, n + (entries.size() == 1 ? " Sicherung, " : " Sicherungen, ") + mb + " belegt\n",
                           n + (entries.size() == 1 ? " backup, " : " backups, ") + mb + " used\n");
}

// A plain name is a folder in the backup root; anything else is a path.
std::optional<fs::path> backupFolder(const CleanOptions& options)
{
    // Needs options.restore to be set; CleanCommand::run calls restore() just in that case.
    const fs::path given = *options.restore;
    // "X" is looked up in the root, while "./X" and "sub/X" have a parent path and count from the
    // current folder. "." and ".." have no parent path, so they are named here; joined to the root
    // they would mean the root itself or the folder above it.
    if (given.has_parent_path() || given == "." || given == "..")
        return madeAbsolute(given);
    // Asked for this late so that a backup given as a path can be restored without any root.
    const auto root = rootOf(options);
    if (!root)
        return std::nullopt;
    return *root / given;
}

// Makes the asynchronous restore synchronous: start() gets the callbacks, exec() then runs until
// `finished` stops the loop. `finished` has to arrive from within that loop, because
// QCoreApplication::exit() does nothing before exec() runs and the wait would not end. The
// callbacks refer to locals, which live until exec() has returned.
RestoreRun::Outcome runRestore(const BackupCatalog::Entry& entry, const CleanOptions& options, bool english,
                               const CleanCommand::Streams& streams, const CleanCommand::Seams& seams)
{
    RestoreRun::Options run;
    run.english = english;
    run.makeCoordinator = seams.makeCoordinator;
    run.scriptRunner = seams.scriptRunner;
    run.quitRunning = options.quitRunning;
    RestoreRun::Outcome outcome;
    RestoreRun::Callbacks callbacks;
    callbacks.status = [&streams](const std::string& status) {
        if (streams.progress)
            streams.err << status << "\n";
    };
    callbacks.finished = [&outcome](RestoreRun::Outcome finished) {
        outcome = std::move(finished);
        QCoreApplication::exit(0);
    };
    RestoreRun::start(entry, std::move(run), std::move(callbacks));
    QCoreApplication::exec();
    return outcome;
}

std::string outcomeText(const BackupCatalog::Entry& entry, const RestoreRun::Outcome& outcome, bool english)
{
    std::string text = ScanPrinter::oneLine(entry.name) + ": ";
    // An error outranks `verified`, and a restore that could not be verified is still reported as
    // restored, just without the remark on the signature.
    if (outcome.error)
        text += AppText::choose(english, "fehlgeschlagen", "failed") + "\n  " + *outcome.error;
    else if (outcome.verified)
        text += AppText::choose(english, "wiederhergestellt nach ", "restored to ") + outcome.origin.string() +
                AppText::choose(english, "; Signatur gültig.", "; signature valid.");
    else
        text += AppText::choose(english, "wiederhergestellt nach ", "restored to ") + outcome.origin.string();
    if (!outcome.note.empty())
        text += "\n  " + outcome.note;
    return text + "\n";
}

} // namespace

int list(const CleanOptions& options, bool english, const CleanCommand::Streams& streams)
{
    const auto root = rootOf(options);
    if (!root) {
        streams.err << "parvela-clean: " << noRootMessage(english) << "\n";
        return CleanCommand::usageError;
    }
    // Comes before the listing, so entries and total show the folder as it is after tidying.
    BackupCatalog::tidy(*root); // what a deletion cut off left
    const auto entries = BackupCatalog::list(*root);
    // With --json there is no total line, so an empty root prints nothing at all.
    for (const auto& entry : entries)
        streams.out << (options.json ? jsonLine(entry) + "\n" : textLines(entry, english));
    if (!options.json)
        streams.out << totalLine(entries, *root, english);
    return CleanCommand::done;
}

int restore(const CleanOptions& options, bool english, const CleanCommand::Streams& streams,
            const CleanCommand::Seams& seams)
{
    const auto folder = backupFolder(options);
    if (!folder) {
        streams.err << "parvela-clean: " << noRootMessage(english) << "\n";
        return CleanCommand::usageError;
    }
    BackupCatalog::Entry entry;
    // Reading and planning share one handler: if either throws, the command ends as a usage error
    // before the restore starts. The plan is therefore made with --yes too, although just the
    // description uses it.
    try {
        entry = BackupCatalog::read(*folder, english);
        const auto plan = BackupRestore::plan(entry, english);
        if (!options.yes) {
            streams.out << BackupRestore::describe(plan, english) << "\n"
                        << AppText::choose(english, "Es wurde noch nichts geändert. Mit --yes wird wiederhergestellt.\n",
                                           "Nothing has been changed yet. Run again with --yes to restore.\n");
            return CleanCommand::done;
        }
    } catch (const std::exception& error) {
        streams.err << "parvela-clean: " << localizedDescription(error) << "\n";
        return CleanCommand::usageError;
    }
    const RestoreRun::Outcome outcome = runRestore(entry, options, english, streams, seams);
    streams.out << outcomeText(entry, outcome, english);
    // Tested first, so that a refusal gives status 3 and not the general 1 below, which also
    // covers a restore that ended without an error but unverified.
    if (outcome.approvalRefused)
        return CleanCommand::approvalRefused;
    return outcome.error || !outcome.verified ? CleanCommand::notAllCleaned : CleanCommand::done;
}

} // namespace BackupCommand

/*
 * Builds the German and English wording for backups: the page, its rows, the sheets, the results
 * and the message about an interrupted cleanup. The language comes in as a flag, so a caller such
 * as BackupRow::refresh() reads it once and gets all its texts in the same one. Functions with
 * variable parts fill numbered placeholders, whose order may differ between the languages. The
 * small helpers at the top and when() give names, sizes and dates the same form throughout.
 * Nothing is stored here, so a text already shown changes only when its owner asks again.
 */
#include "window/BackupTexts.h"

#include "language/AppLanguage.h"
#include "window/TrimWindowState.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cstdlib>

namespace fs = std::filesystem;

namespace BackupTexts {
namespace {

// Puts a name in the quotation marks of the language: “Mail” in English, „Mail“ in German. The
// German closing mark is the same character as the English opening one.
QString quoted(const std::string& name, bool english)
{
    const QString text = QString::fromStdString(name);
    return english ? QStringLiteral("“") + text + QStringLiteral("”") : QStringLiteral("„") + text + QStringLiteral("“");
}

QString pathText(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Catalog sizes are unsigned while the window's formatter takes a signed number, hence the cast.
// Going through that formatter keeps sizes here written like those elsewhere in the window.
QString bytes(std::uint64_t value, bool english)
{
    return TrimWindowState::bytes(static_cast<std::int64_t>(value), english);
}

// "Mail, Notes" from the bundles' names, without ".app".
QString bundleNames(const std::vector<fs::path>& bundles)
{
    QStringList names;
    for (const fs::path& bundle : bundles) {
        fs::path name = bundle.filename();
        // A path with a slash at its end has an empty filename: for "/Applications/Mail.app/" the
        // parent path is "/Applications/Mail.app", whose filename is the name wanted.
        if (name.empty())
            name = bundle.parent_path().filename();
        // Only ".app" is cut off. "Notes.app" becomes "Notes", while a bundle with another
        // extension keeps its full name. The comparison is case-sensitive.
        names << QString::fromStdString(name.extension() == ".app" ? name.stem().string() : name.string());
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

QString pageTitle(bool english)
{
    return AppLanguage::choose(english, "Sicherungen", "Backups");
}

QString pageSubtitle(bool english)
{
    return AppLanguage::choose(english, "Frühere Versionen deiner Apps wiederherstellen oder löschen",
                               "Restore or delete earlier versions of your apps");
}

// Writes a moment in the local time zone, to the minute. The locale is fixed by the flag and not
// taken from the system, so month names match the language around them. 14:07 on 5 March 2024
// reads "March 5, 2024, 2:07 PM" or "5. März 2024, 14:07".
QString when(std::chrono::system_clock::time_point time, bool english)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    return english ? QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QStringLiteral("MMMM d, yyyy, h:mm AP"))
                   : QLocale(QLocale::German, QLocale::Germany).toString(local, QStringLiteral("d. MMMM yyyy, HH:mm"));
}

// The line about how much the backups take up. None, one and several need sentences of their own,
// as German and English both change the verb with the number; with none, the size is left out.
QString total(std::size_t count, std::uint64_t size, bool english)
{
    const QString n = QString::number(count);
    if (count == 0)
        return AppLanguage::choose(english, "Keine Sicherungen vorhanden.", "No backups yet.");
    // Named as the report names its measure: a page of backups and a report of the run that made
    // them count the same files the same way.
    const QString measured = AppLanguage::choose(english, " (gemessene Dateigrößen).", " (measured file sizes).");
    if (count == 1)
        return AppLanguage::choose(english, "1 Sicherung belegt ", "1 backup uses ") + bytes(size, english) + measured;
    return n + AppLanguage::choose(english, " Sicherungen belegen ", " backups use ") + bytes(size, english) + measured;
}

// Shortens a folder inside the home directory to "~". The work is done on the text of the paths
// alone, so the folder need not exist and symbolic links are not followed. Without an absolute
// HOME the full path is returned.
QString folder(const fs::path& folder)
{
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        // Both sides are normalized first, so that "." and ".." parts do not spoil the comparison.
        // With the home "/Users/me", "/Users/me/Library" gives "Library" and is shown as
        // "~/Library", and the home itself gives ".".
        const fs::path relative = folder.lexically_normal().lexically_relative(fs::path(home).lexically_normal());
        if (relative == ".")
            return QStringLiteral("~");
        // A folder outside the home starts with "..". Since whole path parts are compared,
        // "/Users/me2" gives "../me2" and is not mistaken for a folder in "/Users/me". An empty
        // result means that no relative path exists, as for a relative folder.
        if (!relative.empty() && *relative.begin() != "..")
            return QStringLiteral("~/") + pathText(relative);
    }
    return pathText(folder);
}

QString deleteOlderButton(bool english)
{
    // The 30 days are part of the wording here and in deleteOlderTitle(), not a value passed in.
    // Whoever changes the age limit has to change both texts.
    return AppLanguage::choose(english, "Alle älter als 30 Tage löschen…", "Delete all older than 30 days…");
}

QString listHeading(bool english)
{
    return AppLanguage::choose(english, "Alle Sicherungen, neueste zuerst", "All backups, newest first");
}

QString emptyHeading(bool english)
{
    return AppLanguage::choose(english, "So entstehen Sicherungen", "How backups are made");
}

QString emptyText(bool english)
{
    return AppLanguage::choose(english,
        "Ist die Sicherung aktiviert, legt parVELA vor jeder Bereinigung eine Kopie der Originale an. Sie erscheint "
        "hier und lässt sich wiederherstellen oder löschen.",
        "With backups enabled, parVELA copies the originals before every cleanup. The copies appear here, ready to "
        "restore or delete.");
}

QString loading(bool english)
{
    return AppLanguage::choose(english, "Sicherungen werden gelesen…", "Reading backups…");
}

// Whether a place is known is decided by `origin`, but the path shown is `place`. BackupRow and
// BackupSheet test the same field before they enable their restore buttons, so this text and a
// disabled button go together.
QString origin(const BackupCatalog::Entry& entry, bool english)
{
    if (entry.origin.empty())
        return AppLanguage::choose(english, "Ursprünglicher Ort nicht gespeichert", "Original location not recorded");
    return pathText(entry.place);
}

QString details(const BackupCatalog::Entry& entry, bool english)
{
    return when(entry.created, english) + QStringLiteral(" · ") + bytes(entry.bytes, english);
}

QString restoreButton(bool english)
{
    return AppLanguage::choose(english, "Wiederherstellen…", "Restore…");
}

QString deleteButton(bool english)
{
    return AppLanguage::choose(english, "Löschen…", "Delete…");
}

QString interruptedTag(bool english)
{
    return AppLanguage::choose(english, "Bereinigung unterbrochen", "Cleanup interrupted");
}

QString restoreTitle(const BackupCatalog::Entry& entry, bool english)
{
    return AppLanguage::choose(english, "%1 wiederherstellen?", "Restore %1?").arg(quoted(entry.name, english));
}

// Without a recorded origin the sheet still opens with this explanation, while BackupSheet keeps
// its confirm button disabled.
QString restoreSummary(const BackupCatalog::Entry& entry, bool english)
{
    if (entry.origin.empty())
        return AppLanguage::choose(english,
            "Die Sicherung vom %1 nennt keinen ursprünglichen Ort; sie kann nicht an ihren Platz zurückgelegt werden.",
            "The backup from %1 does not record its original location, so it cannot be put back in place.")
            .arg(when(entry.created, english));
    // Both values go into one arg() call, which replaces the placeholders in a single pass. A
    // percent sign followed by a digit in the path is therefore left as it is.
    return AppLanguage::choose(english, "Die Sicherung vom %1 ersetzt die App unter %2.",
                               "The backup from %1 replaces the app at %2.")
        .arg(when(entry.created, english), pathText(entry.place));
}

QString restoreOpenApp(bool english)
{
    return AppLanguage::choose(english,
        "Ist die App geöffnet, wird sie geschlossen und danach wieder geöffnet. macOS kann einmal nach deiner "
        "Administratorbestätigung fragen. Danach prüft die App die Codesignatur.",
        "If the app is open, it will quit and reopen afterward. macOS may ask once for administrator approval. The "
        "app then verifies the code signature.");
}

QString restoreKeepsCurrent(bool english)
{
    return AppLanguage::choose(english, "Die aktuelle Version wird zuvor als neue Sicherung aufbewahrt.",
                               "The current version is kept as a new backup first.");
}

QString restoreConfirm(bool english)
{
    return AppLanguage::choose(english, "Wiederherstellen", "Restore");
}

QString deleteTitle(const BackupCatalog::Entry& entry, bool english)
{
    return AppLanguage::choose(english, "Sicherung von %1 löschen?", "Delete the backup of %1?")
        .arg(quoted(entry.name, english));
}

QString deleteSummary(const BackupCatalog::Entry& entry, bool english)
{
    return AppLanguage::choose(english, "Die Sicherung vom %1 (%2) wird endgültig gelöscht.",
                               "The backup from %1 (%2) will be deleted permanently.")
        .arg(when(entry.created, english), bytes(entry.bytes, english));
}

QString deleteOlderTitle(bool english)
{
    return AppLanguage::choose(english, "Sicherungen älter als 30 Tage löschen?", "Delete backups older than 30 days?");
}

// Lists the names in the order of the entries, without merging equal ones: two backups of Mail and
// one of Notes give "Mail, Mail, Notes", so that the list agrees with the count of 3.
QString deleteOlderSummary(const std::vector<BackupCatalog::Entry>& entries, bool english)
{
    QStringList names;
    for (const auto& entry : entries)
        names << QString::fromStdString(entry.name);
    const QString size = bytes(BackupCatalog::totalBytes(entries), english);
    // The placeholders shift between the two forms. With one backup the number is part of the
    // words and %1 is the size; with several, %1 is the count and %2 the size.
    if (entries.size() == 1)
        return AppLanguage::choose(english, "1 Sicherung (%1) wird endgültig gelöscht: %2.",
                                   "1 backup (%1) will be deleted permanently: %2.")
            .arg(size, names.join(QStringLiteral(", ")));
    return AppLanguage::choose(english, "%1 Sicherungen (%2) werden endgültig gelöscht: %3.",
                               "%1 backups (%2) will be deleted permanently: %3.")
        .arg(QString::number(entries.size()), size, names.join(QStringLiteral(", ")));
}

QString deleteKeepsApps(bool english)
{
    return AppLanguage::choose(english, "Die installierten Apps bleiben unverändert.", "The installed apps stay as they are.");
}

// Follows the number of backups and not the kind of sheet, so the question about older backups
// also says "Delete" when just one is old enough.
QString deleteConfirm(std::size_t count, bool english)
{
    return count > 1 ? AppLanguage::choose(english, "Alle löschen", "Delete all")
                     : AppLanguage::choose(english, "Löschen", "Delete");
}

QString cancel(bool english)
{
    return AppLanguage::choose(english, "Abbrechen", "Cancel");
}

// Three deleted backups read "3 backups deleted", followed by the free space if it is known. A
// missing value leaves that part out, whereas a known value of zero is still shown.
QString deleted(std::size_t count, const std::optional<std::uint64_t>& freeBytes, bool english)
{
    QString text = count == 1 ? AppLanguage::choose(english, "Sicherung gelöscht", "Backup deleted")
                              : QString::number(count) + AppLanguage::choose(english, " Sicherungen gelöscht", " backups deleted");
    if (freeBytes)
        text += QStringLiteral(" · ") + bytes(*freeBytes, english) + AppLanguage::choose(english, " frei", " free");
    return text;
}

// The reason is appended as it comes, in whatever language it was written; only the words before
// it follow the flag. readFailed() and restoreFailed() treat theirs in the same way.
QString deleteFailed(const std::string& reason, bool english)
{
    return AppLanguage::choose(english, "Die Sicherung konnte nicht gelöscht werden: ", "The backup could not be deleted: ") +
           QString::fromStdString(reason);
}

QString readFailed(const std::string& reason, bool english)
{
    return AppLanguage::choose(english, "Die Sicherungen konnten nicht gelesen werden: ", "The backups could not be read: ") +
           QString::fromStdString(reason);
}

QString restoreRefused(bool english)
{
    return AppLanguage::choose(english, "Während eines Scans oder einer Bereinigung kann nichts wiederhergestellt werden.",
                               "Nothing can be restored while a scan or cleanup runs.");
}

QString restoring(const BackupCatalog::Entry& entry, bool english)
{
    return AppLanguage::choose(english, "%1 wird wiederhergestellt…", "Restoring %1…").arg(quoted(entry.name, english));
}

// Chooses between three outcomes. `verified` counts first, and `notSigned` matters only when it is
// false: it keeps an app that has no signature from being reported as having an invalid one.
QString restored(const BackupCatalog::Entry& entry, bool verified, bool notSigned, bool english)
{
    if (!verified && notSigned)
        return AppLanguage::choose(english, "%1 wiederhergestellt; nicht signiert.", "%1 restored; not signed.")
            .arg(quoted(entry.name, english));
    return verified ? AppLanguage::choose(english, "%1 wiederhergestellt; Signatur gültig.", "%1 restored; signature valid.")
                          .arg(quoted(entry.name, english))
                    : AppLanguage::choose(english, "%1 wiederhergestellt; Signatur ungültig.", "%1 restored; signature invalid.")
                          .arg(quoted(entry.name, english));
}

QString restoreFailed(const BackupCatalog::Entry& entry, const std::string& reason, bool english)
{
    // Name and reason are filled in together. With two arg() calls in a row, a "%2" inside the
    // name would be taken for the place of the reason.
    return AppLanguage::choose(english, "%1 wurde nicht wiederhergestellt: %2", "%1 was not restored: %2")
        .arg(quoted(entry.name, english), QString::fromStdString(reason));
}

QString restoreFailedTitle(bool english)
{
    return AppLanguage::choose(english, "Wiederherstellung fehlgeschlagen", "Restore failed");
}

QString ok(bool english)
{
    return AppLanguage::choose(english, "OK", "OK");
}

QString interruptedTitle(bool english)
{
    return AppLanguage::choose(english, "Bereinigung unterbrochen", "Cleanup interrupted");
}

// Puts the message together sentence by sentence: when the cleanup began, what was being changed,
// what was finished, what was left alone, and last what to do. With Mail in `changing`, Notes in
// `finished` and a backup at hand, it says that Mail may be only partly cleaned, then "Finished:
// Notes." and "You can restore this app under Backups."
QString interruptedMessage(const CleanupJournal::Leftover& leftover, bool english)
{
    QString text = AppLanguage::choose(english, "Die Bereinigung vom %1 wurde unterbrochen, bevor sie fertig war.",
                                       "The cleanup started %1 was interrupted before it finished.")
                       .arg(when(leftover.started, english));
    // Appends to `text` through a reference, so the order of the calls is the order of the
    // sentences. The space goes in front, which leaves none at the end whichever sentences are
    // skipped.
    const auto sentence = [&text](const QString& words) { text += QLatin1Char(' ') + words; };
    // Decides between singular and plural, both here and in the advice at the end. Zero also makes
    // it false, so the empty case has to be tested before it.
    const bool one = leftover.changing.size() == 1;
    if (leftover.changing.empty())
        sentence(AppLanguage::choose(english, "Keine App wurde gerade geändert.", "No app was being changed at that moment."));
    else if (one)
        sentence(AppLanguage::choose(english, "%1 wurde gerade geändert und ist womöglich nur zum Teil bereinigt.",
                                     "%1 was being changed and may be only partly cleaned.")
                     .arg(bundleNames(leftover.changing)));
    else
        sentence(AppLanguage::choose(english, "%1 wurden gerade geändert und sind womöglich nur zum Teil bereinigt.",
                                     "%1 were being changed and may be only partly cleaned.")
                     .arg(bundleNames(leftover.changing)));
    // Either list may be empty; its sentence is then dropped, so that no label stands without
    // names.
    if (!leftover.finished.empty())
        sentence(AppLanguage::choose(english, "Fertig bereinigt: %1.", "Finished: %1.").arg(bundleNames(leftover.finished)));
    if (!leftover.untouched.empty())
        sentence(AppLanguage::choose(english, "Nicht verändert: %1.", "Not changed: %1.").arg(bundleNames(leftover.untouched)));
    // The advice below is about apps that may be half changed. With none of those, the message
    // ends here.
    if (leftover.changing.empty())
        return text;
    // Points to the Backups page only when the journal names backups for the apps being changed;
    // otherwise a new scan is suggested. The wording follows the number of apps, not the number of
    // backups.
    if (!leftover.changingBackups.empty())
        sentence(one ? AppLanguage::choose(english, "Unter Sicherungen kannst du diese App wiederherstellen.",
                                           "You can restore this app under Backups.")
                     : AppLanguage::choose(english, "Unter Sicherungen kannst du diese Apps wiederherstellen.",
                                           "You can restore these apps under Backups."));
    else
        sentence(one ? AppLanguage::choose(english, "Für diese App wurde keine Sicherung angelegt; prüfe sie mit einem neuen Scan.",
                                           "No backup was made for this app; check it with a new scan.")
                     : AppLanguage::choose(english, "Für diese Apps wurde keine Sicherung angelegt; prüfe sie mit einem neuen Scan.",
                                           "No backups were made for these apps; check them with a new scan."));
    return text;
}

QString viewBackups(bool english)
{
    return AppLanguage::choose(english, "Sicherungen ansehen", "View backups");
}

} // namespace BackupTexts

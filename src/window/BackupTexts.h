#pragma once
#include "clean/BackupCatalog.h"
#include "lifecycle/CleanupJournal.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

// The texts of the backups view, its sheets and the notice about a cleanup that was cut off, in
// the language given; names and paths are inserted as they are (labels show them as plain text).
namespace BackupTexts {

// The days after which "Delete all older than 30 days…" offers a backup.
inline constexpr int oldAfterDays = 30;

QString pageTitle(bool english);
// The line below the page title: what the page is for.
QString pageSubtitle(bool english);
// A moment as the window shows it: "14. März 2025, 09:26" / "March 14, 2025, 9:26 AM", local time.
QString when(std::chrono::system_clock::time_point time, bool english);
// "1 Sicherung belegt 120 MB (gemessene Dateigrößen)." / "3 backups use 1.2 GB (measured file
// sizes)."; none: "Keine Sicherungen vorhanden."
QString total(std::size_t count, std::uint64_t bytes, bool english);
// The backup folder, the home folder written "~" as the file manager's location bar does.
QString folder(const std::filesystem::path& folder);
QString deleteOlderButton(bool english);
QString listHeading(bool english);
QString emptyHeading(bool english);
QString emptyText(bool english);
QString loading(bool english);
QString origin(const BackupCatalog::Entry& entry, bool english);
// When it was made and its size on disk.
QString details(const BackupCatalog::Entry& entry, bool english);
QString restoreButton(bool english);
QString deleteButton(bool english);
QString interruptedTag(bool english);

// The sheets.
QString restoreTitle(const BackupCatalog::Entry& entry, bool english);
QString restoreSummary(const BackupCatalog::Entry& entry, bool english);
QString restoreOpenApp(bool english);
QString restoreKeepsCurrent(bool english);
QString restoreConfirm(bool english);
QString deleteTitle(const BackupCatalog::Entry& entry, bool english);
QString deleteSummary(const BackupCatalog::Entry& entry, bool english);
QString deleteOlderTitle(bool english);
QString deleteOlderSummary(const std::vector<BackupCatalog::Entry>& entries, bool english);
QString deleteKeepsApps(bool english);
QString deleteConfirm(std::size_t count, bool english);
QString cancel(bool english);

// The status line.
QString deleted(std::size_t count, const std::optional<std::uint64_t>& freeBytes, bool english);
QString deleteFailed(const std::string& reason, bool english);
QString readFailed(const std::string& reason, bool english);
QString restoreRefused(bool english);
QString restoring(const BackupCatalog::Entry& entry, bool english);
QString restored(const BackupCatalog::Entry& entry, bool verified, bool notSigned, bool english);
QString restoreFailed(const BackupCatalog::Entry& entry, const std::string& reason, bool english);
// The notice of a failed restore: this title, the status line's text, and one button.
QString restoreFailedTitle(bool english);
QString ok(bool english);

// The notice at start about a cleanup that was cut off.
QString interruptedTitle(bool english);
// Names the apps the run was changing, then those it had finished and those it never touched.
QString interruptedMessage(const CleanupJournal::Leftover& leftover, bool english);
QString viewBackups(bool english);

} // namespace BackupTexts

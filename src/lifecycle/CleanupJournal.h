#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What a run that changes bundles (a cleanup or a restore) is doing, kept on disk while it runs, so
// that a run cut off midway (the program killed, the session ended, the power lost) leaves a trace
// the next start can show and tidy. Every run writes a journal of its own into the journals folder,
// never another run's; written before the run's first change, rewritten as it goes, removed at its
// end. A journal found while holding the user's run lock (RunLock) is therefore one of a cut-off run.
//
// Format: an XML property list holding one dictionary with
//   "format"   integer  3
//   "kind"     string   "cleanup" or "restore"
//   "started"  string   ISO 8601 UTC, e.g. 2025-03-14T09:26:53Z
//   "bundles"  array    the run's bundle paths (data: the exact bytes of each path), in job order
//   "finished" array    the bundle paths whose run has ended (data)
//   "begun"    array    the bundle paths whose cleaning has begun (data); a journal of format 1
//                       or 2 has none, and each bundle not finished counts as begun
//   "backups"  array    the backup folders made so far, each named before its bundle's first change (data)
//   "backupBundles" array  dictionaries with "backup" and "bundle" (data): whose backup each one is
//   "commands" array    the privileged commands queued so far (data: each as the script would run it)
//   "remnants" array    what the run made and removes itself unless cut off: dictionaries with
//                       "kind" ("unfinishedBackup", "temporary" or "ownFolder"), "path" (data)
//                       and, for a temporary, "device" and "inode" (integers)
//   "tidied"   boolean  the next start has tidied what the run left (it is not looked for again)
namespace CleanupJournal {

// "parVELA" in the program's data folder ($XDG_DATA_HOME, else ~/.local/share); absent when neither
// names an absolute folder. The run lock lies here too.
std::optional<std::filesystem::path> dataFolder();

// "journals" in dataFolder(): one journal per run.
std::optional<std::filesystem::path> defaultFolder();

// Something a run made that the next start removes when the run was cut off before it could.
struct Remnant {
    enum class Kind {
        unfinishedBackup, // a backup folder being written: removed unless it holds its manifest
        temporary,        // a file or folder of the run's own: removed while it is still that item
        ownFolder,        // a folder named before it is made (so no identity is known): removed
                          // while it is a folder of the user's own
    };
    Kind kind = Kind::temporary;
    std::filesystem::path path;
    std::uint64_t device = 0, inode = 0; // temporary: the item it must still be
    bool operator==(const Remnant&) const = default;
};

// The run as the journal records it.
struct Record {
    std::string kind = "cleanup";
    std::chrono::system_clock::time_point started;
    std::vector<std::filesystem::path> bundles;
    std::set<std::filesystem::path> finished;
    std::set<std::filesystem::path> begun;
    std::vector<std::filesystem::path> backups;
    std::map<std::filesystem::path, std::filesystem::path> backupBundles; // backup folder → its bundle
    std::vector<std::string> commands;
    std::vector<Remnant> remnants;

    // A backup folder whose name was claimed: an unfinished backup until `backupMade`.
    void backupClaimed(const std::filesystem::path& folder);
    // The backup in `folder` is whole: one of the run's backups; of `bundle` when one is named.
    void backupMade(const std::filesystem::path& folder, const std::filesystem::path& bundle = {});
    bool tidied = false;
};

// Writes `record` as a new journal in `folder` (created private to the user as needed), under a
// name of its own ("<kind>-<started>-<UUID>.plist", claimed exclusively), and returns its path.
// Throws the file system's error.
std::filesystem::path create(const std::filesystem::path& folder, const Record& record);

// Replaces the run's own journal `journal` by `record` in one step; on return it is on the device.
// Throws the file system's error.
void write(const std::filesystem::path& journal, const Record& record);

// The journal as written; absent when it cannot be read or is no journal.
std::optional<Record> read(const std::filesystem::path& journal);

// The journals in `folder`, oldest first; none when there is no such folder.
std::vector<std::filesystem::path> journals(const std::filesystem::path& folder);

// What a run cut off left: its bundles whose run had not ended, and the backups it had made; and
// for its notice, which of them were being changed, which were never touched and which had finished.
struct Leftover {
    std::vector<std::filesystem::path> bundles; // cut off: `changing` and `untouched`, in job order
    std::vector<std::filesystem::path> backups;
    std::chrono::system_clock::time_point started;
    std::vector<std::filesystem::path> changing;  // begun, not finished: possibly changed in part
    std::vector<std::filesystem::path> untouched; // never begun: as they were
    std::vector<std::filesystem::path> finished;  // cleaned to their end
    std::vector<std::filesystem::path> changingBackups; // the backups of `changing` (a backup of no
                                                        // known bundle counts as one of them)
};

// The journal's leftover; absent when there is no journal or it cannot be read.
std::optional<Leftover> leftover(const std::filesystem::path& journal);

// The leftovers of every journal in `folder` as one: the bundles and backups of all, the earliest
// start. Absent when no journal there names a cut-off bundle.
std::optional<Leftover> leftovers(const std::filesystem::path& folder);

// Removes what a cut-off run left that it would have removed itself: its remnants, and the
// temporaries of a thinning (".vh-<UUID>") inside its bundles that had not finished; then rewrites
// the journal as tidied, without remnants, or removes it when it names no cut-off bundle. A journal
// tidied once is not tidied again. Only while holding
// the user's run lock, so no live run's items are taken. Acts through descriptors and never follows
// a link; what it may not remove stays. Never throws.
void tidy(const std::filesystem::path& journal);

// What the runs cut off before this start left, and the journals that say so.
struct CutOff {
    Leftover leftover;
    std::vector<std::filesystem::path> journals;
};

// At a start, for its notice: takes the user's run lock for a moment and, when no run is live, tidies
// every journal in `journals` and returns what the cut-off runs left; absent when a run is live (its
// journal is no leftover) or no journal names a cut-off bundle. Never throws.
std::optional<CutOff> settleCutOffRuns(const std::filesystem::path& journals);

// The notice was seen, or the run ended: removes the journal. Never throws.
void dismiss(const std::filesystem::path& journal);

} // namespace CleanupJournal

#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What a cleanup run is doing, kept on disk while it runs, so that a run cut off midway (the
// program killed, the session ended, the power lost) leaves a trace the next start can show.
// Written before the run's first change, rewritten as backups are made and bundles finish,
// removed at the end of the run.
//
// Format: an XML property list holding one dictionary with
//   "format"   integer  1
//   "started"  string   ISO 8601 UTC, e.g. 2025-03-14T09:26:53Z
//   "bundles"  array    the run's bundle paths (data: the exact bytes of each path), in job order
//   "finished" array    the bundle paths whose cleanup has ended (data)
//   "backups"  array    the backup folders made so far (data)
//   "commands" array    the privileged commands queued so far (data: each as the script would run it)
namespace CleanupJournal {

// "cleanup-journal.plist" in the program's data folder ($XDG_DATA_HOME, else ~/.local/share, then
// "parVELA"); absent when neither names an absolute folder.
std::optional<std::filesystem::path> defaultPath();

// The run as the journal records it.
struct Record {
    std::chrono::system_clock::time_point started;
    std::vector<std::filesystem::path> bundles;
    std::set<std::filesystem::path> finished;
    std::vector<std::filesystem::path> backups;
    std::vector<std::string> commands;
};

// Writes `record` to `journal` in one step, creating its folder (private to the user) as needed.
// Throws the file system's error.
void write(const std::filesystem::path& journal, const Record& record);

// What a run cut off left: its bundles whose cleanup had not ended, and the backups it had made.
struct Leftover {
    std::vector<std::filesystem::path> bundles; // cut off
    std::vector<std::filesystem::path> backups;
    std::chrono::system_clock::time_point started;
};

// The journal's leftover; absent when there is no journal or it cannot be read.
std::optional<Leftover> leftover(const std::filesystem::path& journal);

// The notice was seen, or the run ended: removes the journal. Never throws.
void dismiss(const std::filesystem::path& journal);

} // namespace CleanupJournal

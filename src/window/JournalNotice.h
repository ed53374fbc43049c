#pragma once
#include "lifecycle/CleanupJournal.h"

#include <filesystem>
#include <functional>

// The notice at start about the runs that were cut off (the program killed, the session ended):
// it names the bundles their journals left behind and leads to their backups. The journals are
// removed once the notice has been answered, so it is shown again when the program ends before that.
namespace JournalNotice {

// Prepares the notice when a journal in the folder `journals` records a cut-off run and returns
// whether it did; the notice's button runs `openBackups` with what the journals recorded.
bool present(const std::filesystem::path& journals, std::function<void(const CleanupJournal::Leftover&)> openBackups);

} // namespace JournalNotice

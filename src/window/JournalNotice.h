#pragma once
#include "lifecycle/CleanupJournal.h"

#include <filesystem>
#include <functional>

// The notice at start about the runs that were cut off (the program killed, the session ended):
// it names the bundles their journals left behind and leads to their backups. The journals are
// removed once the notice has been answered, so it is shown again when the program ends before that.
namespace JournalNotice {

// Reads and tidies the journals in the folder `journals` on a worker thread (tidying walks the
// bundles a run cut off) and, back on the GUI thread, shows the notice when one records a cut-off
// run; the notice's button runs `openBackups` with what the journals recorded. Returns at once.
void present(const std::filesystem::path& journals, std::function<void(const CleanupJournal::Leftover&)> openBackups);

} // namespace JournalNotice

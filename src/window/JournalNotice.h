#pragma once
#include "lifecycle/CleanupJournal.h"

#include <filesystem>
#include <functional>

// The notice at start about a cleanup that was cut off (the program killed, the session ended):
// it names the bundles the journal left behind and leads to their backups. The journal is removed
// once the notice has been answered, so it is shown again when the program ends before that.
namespace JournalNotice {

// Prepares the notice when `journal` records a cut-off cleanup and returns whether it did; the
// notice's button runs `openBackups` with what the journal recorded.
bool present(const std::filesystem::path& journal, std::function<void(const CleanupJournal::Leftover&)> openBackups);

} // namespace JournalNotice

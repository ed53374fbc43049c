#pragma once
#include <filesystem>
#include <string>

namespace AtomicFile {

// Replaces `file` by `text` in one step (mode 0644): written to a new file beside it (created
// exclusively under a name of its own), flushed, then renamed over it, so a reader finds the old or the new
// content and never a part; on return the new content and its name are on the device. Throws the
// file system's error; nothing is left beside it then.
void write(const std::filesystem::path& file, const std::string& text);

} // namespace AtomicFile

#pragma once
#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The root-side helper (parvela-apply): the only program the administrator step runs on bundles.
// From a bundle the user can write (a build folder), the step is a script that runs a root-only copy
// of it and only when that copy has the SHA-256 fixed when this program was built, so a helper
// swapped inside the bundle never runs. From an installation only root can change, the step is the
// helper itself, started by pkexec with the steps on standard input: no shell, no copy, no digest.
namespace ApplyHelper {

// The helper's SHA-256 (lower-case hex) and size in bytes as built with this program; an empty
// digest when the build did not know it.
std::string expectedDigest();
std::uint64_t expectedSize();

// What the install puts beside the helper (an empty file) to say that the bundle was installed.
inline constexpr const char* installedMarkSuffix = ".installed";

// True when the helper at SystemTools::applyHelper() was installed (its mark lies beside it) where
// only root can change it (helper, mark and every folder above them root-owned and writable by no
// one else): then it is run directly. A build folder, even one of root's, has no mark.
bool installed();

// Whether the helper at SystemTools::applyHelper() can serve the step: installed, or a readable
// regular file of the expected size whose digest is known. The failure says why not, in the chosen
// language.
Result<Passed, std::string> check(bool english);

// The script step that copies the helper into a new root-only folder below /tmp, reading at most
// the expected size without following a link or waiting on a FIFO, checks its digest (anything but
// the built helper ends the script with status 74 and a message before any change) and sets the
// variable `"$parvela_apply"` the queued commands call. The folder is removed when the script ends.
std::string installStep(bool english);

// How a queued command calls the verified helper.
inline constexpr const char* call = "\"$parvela_apply\"";

// The helper's arguments in `command`, a call as ApplyCommand writes it; none for any other text.
std::optional<std::vector<std::string>> argumentsOf(const std::string& command);

} // namespace ApplyHelper

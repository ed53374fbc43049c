#pragma once
#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The root-side helper (parvela-apply): the only program the administrator script runs on
// bundles. The script runs a root-only copy of it and only when that copy has the SHA-256 fixed
// when this program was built, so a helper swapped inside the user-writable bundle never runs.
namespace ApplyHelper {

// The helper's SHA-256 (lower-case hex) and size in bytes as built with this program; an empty
// digest when the build did not know it.
std::string expectedDigest();
std::uint64_t expectedSize();

// Whether the helper at SystemTools::applyHelper() can serve a script: a readable regular file of
// the expected size whose digest is known. The failure says why not, in the chosen language.
Result<Passed, std::string> check(bool english);

// The script step that copies the helper into a new root-only folder below /tmp, reading at most
// the expected size without following a link or waiting on a FIFO, checks its digest (anything but
// the built helper ends the script with status 74 and a message before any change) and sets the
// variable `"$parvela_apply"` the queued commands call. The folder is removed when the script ends.
std::string installStep(bool english);

// How a queued command calls the verified helper.
inline constexpr const char* call = "\"$parvela_apply\"";

} // namespace ApplyHelper

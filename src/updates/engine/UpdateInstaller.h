#pragma once
#include "updates/engine/UpdateError.h"

#include <QString>

#include <filesystem>
#include <string>

// Puts a verified, extracted bundle in place of the program's own bundle.
namespace UpdateInstaller {

// Creates a hidden, empty folder next to `bundle` (same file system, so the final swap is one
// rename). Throws UpdateError notInstallable when the bundle's folder cannot be written to.
std::filesystem::path makeStagingFolder(const std::filesystem::path& bundle);

// The one bundle directly inside `folder` whose name ends in ".app"; throws UpdateError
// archiveInvalid unless there is exactly one and its CFBundleIdentifier equals `identifier`.
std::filesystem::path findBundle(const std::filesystem::path& folder, const std::string& identifier);

// The CFBundleVersion of `bundle`, checked: it must order equal to `offeredBuild` (what the feed
// promised) and above `installedBuild`, by UpdateFeed::compareVersions. Throws UpdateError
// archiveInvalid otherwise, so an older release cannot come back under a newer label.
QString requireNewerBuild(const std::filesystem::path& bundle, const QString& offeredBuild, const QString& installedBuild);

// Swaps `replacement` into the place of `bundle` in one step; the old bundle ends up at
// `replacement`'s path. Throws UpdateError installFailed; on failure `bundle` is unchanged.
void replace(const std::filesystem::path& bundle, const std::filesystem::path& replacement);

// Starts the bundle's Contents/MacOS/<CFBundleExecutable> without a shell, in its own session.
// False when the bundle names no executable or it cannot be started.
bool relaunch(const std::filesystem::path& bundle);

// Removes a staging folder with everything in it; never throws.
void discard(const std::filesystem::path& staging);

} // namespace UpdateInstaller

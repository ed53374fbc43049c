#pragma once
#include <filesystem>

// This build installed with `cmake --install` into <build>/install-stage (DESTDIR), once for all
// test processes at a time (an exclusive lock; a repeated install copies only what changed).
// Returns the staging folder; the installed files lie below it at their full installed paths.
std::filesystem::path stagedInstall();

// `installedPath` (absolute, as installed) inside the staging folder.
std::filesystem::path staged(const std::filesystem::path& installedPath);

#pragma once
#include <QString>

#include <filesystem>

// The running program's version texts.
namespace BWKVersion {

// The bundle's "CFBundleShortVersionString" when present and a string, otherwise "1.0.0".
QString of(const std::filesystem::path& bundle);
// The same for the running program's own bundle.
QString current();

// The bundle's "CFBundleVersion" when present and a string, otherwise `fallback`.
QString buildOf(const std::filesystem::path& bundle, const QString& fallback);

} // namespace BWKVersion

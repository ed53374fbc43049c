#pragma once
#include "platform/OwnBundle.h"
#include "platform/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The single authority on path forms and on whether a bundle may be scanned or changed.
namespace PathPolicy {

inline const std::vector<std::string> protectedRoots = {"/System", "/Library/Apple", "/usr", "/bin", "/sbin"};

// Lexically normal form: no ".", "..", doubled or trailing separators; no link is resolved.
std::filesystem::path standardized(const std::filesystem::path& path);

// The deepest existing ancestor fully resolved with realpath, the missing tail appended unchanged,
// then standardized. Never fails.
std::filesystem::path canonical(const std::filesystem::path& path);

// True only when the item itself (not its target) is a symbolic link; false on any failure.
bool isLink(const std::filesystem::path& path);

// `inner` is `outer` or lies below it, compared component by component on the standardized forms;
// canonically equivalent Unicode names are equal. /usr does not contain /usr2.
bool contains(const std::filesystem::path& outer, const std::filesystem::path& inner);

// The bundle's Contents/Info.plist as a dictionary; empty when missing, unreadable or not a dictionary.
PropertyList bundleInfo(const std::filesystem::path& bundle);

// The "CFBundleIdentifier" entry of bundleInfo when it is a string.
std::optional<std::string> bundleID(const std::filesystem::path& bundle);

// The admission test. Returns the canonical path of an admissible bundle; otherwise throws
// ParvelaError with the message of the first failing step (German, or English when `english` is
// set), or the operating system's error when the item's type cannot be read.
std::filesystem::path validate(const std::filesystem::path& bundle, const std::filesystem::path& ownURL,
                               bool allowMissing, bool english = false);
std::filesystem::path validate(const std::filesystem::path& bundle, bool allowMissing, bool english = false);

} // namespace PathPolicy

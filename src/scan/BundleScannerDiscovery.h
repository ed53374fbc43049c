#pragma once
#include <filesystem>
#include <functional>
#include <vector>

// Finding the application bundles a scan covers.
namespace BundleScanner {

// Appends the admitted bundles below `folder` to `apps` (as listed, not canonical) and calls
// `onFound` after each. Hidden entries and linked folders are skipped, .app entries (any case) are
// never searched inside, the program itself is left out. Reports nothing.
void collectApps(const std::filesystem::path& folder, std::vector<std::filesystem::path>& apps,
                 const std::function<void()>& onFound);
void collectApps(const std::filesystem::path& folder, std::vector<std::filesystem::path>& apps,
                 const std::function<void()>& onFound, const std::filesystem::path& ownURL);

// "/Applications", then the Applications folder in the user's home folder.
std::vector<std::filesystem::path> discoveryRoots();

// collectApps over `roots` in order into one list, then duplicates (by standardized path) removed,
// keeping the first.
std::vector<std::filesystem::path> discoverApps(const std::vector<std::filesystem::path>& roots,
                                                const std::function<void()>& onFound = {});
std::vector<std::filesystem::path> discoverApps(const std::vector<std::filesystem::path>& roots,
                                                const std::function<void()>& onFound,
                                                const std::filesystem::path& ownURL);

} // namespace BundleScanner

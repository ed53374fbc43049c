#pragma once
#include "platform/ToolResult.h"
#include "platform/ToolRunner.h"
#include "scan/AppScan.h"

#include <filesystem>
#include <optional>

// Turning one application bundle into its scan record.
namespace BundleScanner {

// Scans one bundle into a record; never fails, every problem becomes an issue. The bundle's seals
// decide which removable folders and Universal binaries may change (languageFolders,
// sealKeptBinaries); what they keep is left out of languageBytes and thinningBytes. With a `runner`,
// architectures come from it ("lipo -archs"); without one, from the Mach-O reader and, only when
// that cannot vouch for a binary, from the system's lipo tool.
AppScan scanWithPool(const std::filesystem::path& url, const ToolRunner::Runner& runner = {});
// The same with an explicit own-bundle URL for the admission test.
AppScan scanWithPool(const std::filesystem::path& url, const ToolRunner::Runner& runner,
                     const std::filesystem::path& ownURL);

// The architectures of one "lipo -archs" run: absent unless it exited with 0 and printed only
// (at least one of) the accepted architecture names, separated by whitespace.
std::optional<ArchitectureSet> architectureSet(const ToolResult& result);

} // namespace BundleScanner

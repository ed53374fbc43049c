#pragma once
#include "scan/AppScan.h"

#include <string>

// Bundles whose architecture is left as it is, and the words that tell the user why. The window's
// list of retained apps and the command line's plan both use these.
namespace RetainedArchitecture {

// True for a bundle without issues that is Intel-only on an "arm64" host, or that has a Universal
// binary refused by a block reason for `host`.
bool applies(const AppScan& scan, const std::string& host);

// The Rosetta reason for an Intel-only main program on an "arm64" host, the general one otherwise.
std::string reason(const AppScan& scan, const std::string& host, bool english);

} // namespace RetainedArchitecture

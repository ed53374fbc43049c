#pragma once
#include <string>

namespace HostArchitecture {

// "arm64" on an arm64 machine, "x86_64" in every other case; asked anew at every call.
std::string current();

} // namespace HostArchitecture

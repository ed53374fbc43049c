#pragma once
#include <string>

// The relaunch guard as the installed root-side helper keeps it without a shell: the same rule the
// shell form of the administrator step checks with find and awk over /proc.
namespace RelaunchGuard {

// True while a process runs from inside the bundle whose path with a trailing "/" is `pattern`:
// its executable (the /proc/PID/exe link, read whole, every byte compared) lies below it, or its
// first argument after the program name that is no option names a file directly in the bundle's
// Contents/MacOS (an application whose executable is a script run by its interpreter).
bool anyProcessIn(const std::string& pattern);

} // namespace RelaunchGuard

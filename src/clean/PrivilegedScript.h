#pragma once
#include "platform/ToolRunner.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace BundleCleaner {

// Runs one shell script with administrator rights and hands back its undecoded result.
using ScriptRunner = std::function<ToolResult(const std::string& script)>;

// The system's way: the script on standard input of `/usr/bin/pkexec /bin/sh -s` (polkit asks for
// approval itself), or of `/bin/sh -s` directly when this program already runs as root.
ScriptRunner administratorRunner();

// True when `code`, the code of runAsAdministrator's error, says that administrator approval was
// dismissed or refused rather than that the script itself failed.
bool approvalRefused(int code);

// One relaunch guard per distinct bundle pattern (canonical path and the path as given, each
// with a trailing "/", sorted), then `commands`, all joined with " && ". A guard ends the script
// with status 73 and the relaunch message before any change while a process runs from inside
// its bundle: its executable lies below it, or it interprets a script in its Contents/MacOS.
std::string privilegedScript(const std::vector<std::string>& commands,
                             const std::vector<std::filesystem::path>& guardedBundles, bool english);

// Runs `script` through `runner`. Returns its output on status 0; otherwise throws VarnholtError
// with the status as code and the trimmed output (or the no-output message), or code 4 when the
// runner could not be started.
std::string runAsAdministrator(const std::string& script, bool english,
                               const ScriptRunner& runner = administratorRunner());

} // namespace BundleCleaner

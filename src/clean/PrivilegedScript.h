#pragma once
#include "platform/Errors.h"
#include "platform/ToolRunner.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace BundleCleaner {

// Runs one shell script with administrator rights and hands back its undecoded result.
using ScriptRunner = std::function<ToolResult(const std::string& script)>;

// The system's way: the script on standard input of `pkexec /bin/sh -s` (SystemTools::pkexec; polkit
// asks for approval itself), or, when this program already runs as root, of `/bin/sh -s` started
// with a cleared environment (only PATH, set to the system's folders). With an installed helper
// (ApplyHelper::installed) the same, with `<helper> batch` in place of the shell: the text is then
// the helper's steps (helperBatch).
ScriptRunner administratorRunner();

// True when `code`, the code of runAsAdministrator's error, says that administrator approval was
// dismissed or refused rather than that the script itself failed (the scripts made here never end
// with pkexec's 126 or 127 themselves).
bool approvalRefused(int code);

// The privileged commands of one bundle, in order.
using CommandGroup = std::vector<std::string>;

// A failed script of groups: runAsAdministrator's code and message, and where the script stopped.
struct GroupFailure : VarnholtError {
    GroupFailure(const VarnholtError& error, std::optional<std::size_t> brokenGroup);
    // The index of the group whose command failed, every group before it having run to its end
    // (the number of groups when all of them had); none when the script stopped before the first
    // group began: a guard, the setup, a refused approval or a runner that could not start.
    std::optional<std::size_t> brokenGroup;
};

// One relaunch guard per distinct bundle pattern (canonical path and the path as given, each
// with a trailing "/", sorted), then `commands`, all joined with " && "; empty without either. A
// guard ends the script with status 73 and the relaunch message before any change while a process
// runs from inside its bundle: its executable lies below it, or it interprets a script in its
// Contents/MacOS. A command that cannot be started (the shell's 126 or 127) ends it with
// commandNotStartedStatus and a message; every other status is the script's.
std::string privilegedScript(const std::vector<std::string>& commands,
                             const std::vector<std::filesystem::path>& guardedBundles, bool english);

// As privilegedScript for the commands `setup`, then each group's commands; after the setup and
// after each group the script writes the line "<nonce> <index>" on standard output (index 0 after
// the setup, i after the i-th group), each preceded by a line feed of its own.
std::string groupedScript(const std::vector<std::string>& setup, const std::vector<CommandGroup>& groups,
                          const std::vector<std::filesystem::path>& guardedBundles, bool english,
                          const std::string& nonce);

// As groupedScript without a setup, for the installed helper (change/ApplyBatch): the guards, then
// each group's calls, with the same marks. Throws VarnholtError administratorStepUnusable for a
// command that is no call ApplyCommand wrote.
std::string helperBatch(const std::vector<CommandGroup>& groups, const std::vector<std::filesystem::path>& guardedBundles,
                        bool english, const std::string& nonce);

// Runs `script` through `runner`. Returns its output on status 0; otherwise throws VarnholtError
// with the status as code and the trimmed output (or the no-output message; when pkexec found no
// polkit service or agent, what to install or start instead), or code administratorRequestFailed
// (4) when the runner could not be started.
std::string runAsAdministrator(const std::string& script, bool english,
                               const ScriptRunner& runner = administratorRunner());

// Runs groupedScript with a new random nonce through `runner`, as runAsAdministrator does, with the
// nonce's lines taken out of the output (they never reach a message or the returned text); a
// failure is thrown as GroupFailure.
std::string runGroupsAsAdministrator(const std::vector<std::string>& setup, const std::vector<CommandGroup>& groups,
                                     const std::vector<std::filesystem::path>& guardedBundles, bool english,
                                     const ScriptRunner& runner);

// Runs the groups (when any holds a command) once behind the relaunch guard of `guardedBundles`:
// with an installed helper as its steps (helperBatch), else after the script step that installs and
// checks a copy of it; returns the output without marks, throws GroupFailure.
std::string runPrivilegedGroups(const std::vector<CommandGroup>& groups, bool english,
                                const std::vector<std::filesystem::path>& guardedBundles,
                                const ScriptRunner& runner = administratorRunner());

} // namespace BundleCleaner

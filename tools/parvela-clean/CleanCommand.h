#pragma once
#include "clean/PrivilegedScript.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class CleanupAppLifecycle;

// parvela-clean: the plan of a cleanup, or with --yes the cleanup itself, for the bundles named.
namespace CleanCommand {

enum ExitStatus : int {
    done = 0,            // every bundle succeeded, or there was nothing to do
    notAllCleaned = 1,   // some bundle failed or was skipped
    usageError = 2,      // unknown option, no bundle, or a path the path policy refuses
    approvalRefused = 3, // the administrator step was refused
};

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool progress; // progress lines on `err` (only when it is a terminal)
};

// What cannot happen for real everywhere: the administrator dialog and the coordinator's timing.
struct Seams {
    BundleCleaner::ScriptRunner scriptRunner; // empty: the system's administrator step
    std::function<std::unique_ptr<CleanupAppLifecycle>(bool english)> makeCoordinator; // empty: every default
};

// Names the settings as the program does, so the interface language setting is the program's.
void useProgramSettings();

// Runs the command with `arguments` (without the program's name) and returns its exit status. Needs a
// QCoreApplication; runs its event loop while a cleanup runs. Nothing changes before every bundle
// has passed the path policy.
int run(const std::vector<std::string>& arguments, Streams streams, const Seams& seams = {});

} // namespace CleanCommand

#pragma once
#include "platform/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the command line asked for. Parsing never touches the file system.
struct CleanOptions {
    bool languages = false;    // after parsing: true also when neither kind was named
    bool architecture = false; // after parsing: true also when neither kind was named
    bool backup = true;
    std::optional<std::filesystem::path> backupRoot;
    bool quitRunning = false;
    std::optional<bool> english; // absent: the interface language setting, else the system's
    bool json = false;
    bool yes = false;
    bool help = false;                           // --help: the usage, nothing else
    bool listBackups = false;                    // --list-backups: the backups instead of a cleanup
    std::optional<std::filesystem::path> restore; // --restore: this backup folder instead of a cleanup
    bool again = false;                          // --again: the apps whose removed parts came back
    std::vector<std::string> keep;               // --keep: languages kept besides the saved ones, normalized
    std::vector<std::filesystem::path> bundles; // as given
};

// A usage problem, worded in English and German.
struct UsageProblem {
    std::string de;
    std::string en;
};

// The options of `arguments` (without the program name), or the first usage problem: an unknown
// option, a missing value, a --keep that names no language, options that exclude each other, or no
// bundle (none may be given with --list-backups, --restore or --again). "--" ends the options.
Result<CleanOptions, UsageProblem> parseCleanOptions(const std::vector<std::string>& arguments);

// The usage text, in the language given.
std::string cleanUsage(bool english);

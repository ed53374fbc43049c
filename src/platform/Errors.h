#pragma once
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

// The program's message-carrying error; its localized description is `message`, unchanged. Only the
// path policy's refusals and the cleanup's relaunch check are thrown as it; every other failure of
// ours is a VarnholtError whose code names the case.
struct ParvelaError : std::runtime_error {
    explicit ParvelaError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

// The codes of the cleaner's numbered errors (domain "Varnholt"). A failed privileged script uses
// its own exit status as the code instead; 2 is not used. The codes from 256 on can never be an
// exit status, so a script's failure is never read as one of them.
enum VarnholtCode : int {
    protectedLocation = 1,        // the bundle lies in a protected system location
    folderStillPresent = 3,       // a removed localisation folder still exists after the run
    administratorRequestFailed = 4, // the administrator request could not be made at all
    architectureNotConfirmed = 5, // the removal of an architecture could not be confirmed
    freshScanFoundProblems = 6,   // the scan just before the change found problems
    architectureNotRemovable = 7, // the requested architecture may not be removed
    binaryNotThinnable = 8,       // a binary's table is one the thinning refuses; checked before any change
    administratorStepUnusable = 9, // a change would need the root-side helper, which cannot be used

    unsupportedItem = 256,   // a copy met an item that is neither folder, regular file nor link (`item`)
    foreignItem = 257,       // a copy for another owner met an item of another owner or file system (`item`)
    changeStopped = 258,     // a change found its item not as planned, or the system refused a step
                             // that more rights would not make
    changeNeedsRights = 259, // the system refused a change's step that root's rights could make
                             // (permission, quota, blocks reserved for root)
    backupNotPossible = 260, // no backup could be made: no home folder, too little space, an item
                             // that cannot be copied
    notABackup = 261,        // a folder is no backup this program made
    backupNotRemoved = 262,  // a backup folder, or part of it, stayed after its removal
    restoreRefused = 263,    // a backup cannot be put back; checked before any change
    runBusy = 264,           // another cleanup or restore holds the user's or a bundle's lock
    restartNotDelivered = 265, // the restart request could not be delivered
};

// Exit statuses of the administrator script's own checks (they become the error's code).
inline constexpr int relaunchGuardStatus = 73;  // a selected app runs again; nothing was changed
inline constexpr int helperMismatchStatus = 74; // the helper's copy is not the one built; nothing was changed
// A command of the script could not be started (the shell's 126/127, which would read as pkexec's
// own "approval refused"); the changes before it were made.
inline constexpr int commandNotStartedStatus = 75;

// A numbered error of the cleaner (domain "Varnholt"); callers tell cases apart by `code` only.
struct VarnholtError : std::runtime_error {
    static constexpr const char* domain = "Varnholt";
    VarnholtError(int code, std::string message, std::filesystem::path item = {})
        : std::runtime_error(message), code(code), message(std::move(message)), item(std::move(item)) {}
    int code;
    std::string message;
    std::filesystem::path item; // the file or folder at fault, for codes that name one
};

// An error of the operating system, as std::filesystem reports it: errno's text with the path.
std::filesystem::filesystem_error osError(int errorNumber, const std::filesystem::path& path);

// "<path>: <strerror>": how the program words an error of the operating system about one path.
std::string systemErrorText(int errorNumber, const std::filesystem::path& path);

// The text shown to the user for any error the program throws: the message of our own errors,
// systemErrorText for the operating system's errors, what() for anything else.
std::string localizedDescription(const std::exception& error);
// The same for a caught exception of any kind; one that is no std::exception has no text of its
// own and reads "Unbekannter Fehler", or "Unknown error" when `english` is set.
std::string localizedDescription(const std::exception_ptr& error, bool english);

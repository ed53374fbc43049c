#pragma once
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

// The program's message-carrying error; its localized description is `message`, unchanged.
struct ParvelaError : std::runtime_error {
    explicit ParvelaError(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

// The codes of the cleaner's numbered errors (domain "Varnholt"). A failed privileged script uses
// its own exit status as the code instead; 2 is not used.
enum VarnholtCode : int {
    protectedLocation = 1,        // the bundle lies in a protected system location
    folderStillPresent = 3,       // a removed localisation folder still exists after the run
    administratorRequestFailed = 4, // the administrator request could not be made at all
    architectureNotConfirmed = 5, // the removal of an architecture could not be confirmed
    freshScanFoundProblems = 6,   // the scan just before the change found problems
    architectureNotRemovable = 7, // the requested architecture may not be removed
    binaryNotThinnable = 8,       // a binary's table is one the thinning refuses; checked before any change
    administratorStepUnusable = 9, // a change would need the root-side helper, which cannot be used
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
    VarnholtError(int code, std::string message)
        : std::runtime_error(message), code(code), message(std::move(message)) {}
    int code;
    std::string message;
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

#pragma once
#include <stdexcept>
#include <string>

// Why one change stopped; its text is the whole message shown for it (by the administrator script
// or by the cleaner). `error` is the system's errno when the system refused a step, 0 when what was
// found is not what was planned.
struct ChangeFailure : std::runtime_error {
    explicit ChangeFailure(const std::string& message, int error = 0) : std::runtime_error(message), error(error) {}
    int error;

    // "<path>: <strerror>", the way the system's refusal of a step is worded.
    static ChangeFailure system(int error, const std::string& path);

    // True when more rights could make the change: the user's were refused, or a limit that binds
    // only the user (quota, blocks reserved for root) was reached.
    bool wantsMoreRights() const;
};

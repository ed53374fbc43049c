#pragma once
#include <stdexcept>
#include <string>

// Why one operation stopped; its text is the whole message the administrator script passes on.
struct ApplyFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#pragma once
#include "platform/Result.h"

#include <string>
#include <string_view>
#include <vector>

// The administrator step as the installed root-side helper reads it on standard input, when it runs
// without a shell: a list of steps, each a kind and its words, every field ended by a NUL byte
// (which no path can hold), so any name reaches the helper exactly as written.
namespace ApplyBatch {

struct Step {
    enum class Kind { guard, mark, call };
    Kind kind;
    // guard: the bundle's path with a trailing "/"; mark: the line to write; call: the helper's
    // arguments after the language, as one call on the command line would take them.
    std::vector<std::string> words;
    bool operator==(const Step&) const = default;
};

// The steps as bytes.
std::string encode(const std::vector<Step>& steps);

// The steps of `input`, or why it is not a batch: an unknown kind, a count that is no number, or
// fewer fields than announced.
Result<std::vector<Step>, std::string> decode(std::string_view input);

} // namespace ApplyBatch

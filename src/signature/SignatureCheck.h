#pragma once
#include "platform/Result.h"

#include <filesystem>
#include <string>

// An integrity check of code signatures as `codesign --verify` performs it: the embedded
// signature of every slice, the special slots it binds, and the bundle's sealed resources. A
// bundle's main executable that is not Mach-O is checked against the bundle's detached signature
// (_CodeSignature/CodeSignature, see CodeSignature.h) in the same way, over the whole file.
// Certificates are not evaluated: there is no trust store, so an ad-hoc signature is as good as any.
namespace SignatureCheck {

struct Options {
    bool deep = false;   // also verify nested code (frameworks, plug-ins, helpers, nested apps)
    bool strict = false; // also refuse unsealed files and links that leave the bundle
};

// Whether the code at `path` (a bundle folder or a Mach-O file) verifies; the failure is the reason
// it does not, as one line. Never throws.
Result<Passed, std::string> verify(const std::filesystem::path& path, Options options);

} // namespace SignatureCheck

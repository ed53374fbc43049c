#pragma once
#include "support/BundleBuilder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// A realistic Applications folder for demonstrations, benchmarks and end-to-end tests: Universal,
// Intel-only and arm64-only apps with many localisations (also inside frameworks, plug-ins, XPC
// services, helper apps and login items), apps with unusual architecture variants, apps with
// problems, hostile names, and localisation folders the usual seal rules keep (under SharedSupport).
// The same seed and sizes always give the same folder.
namespace SampleApps {

enum class Kind {
    universal,         // every binary x86_64 + arm64
    intelOnly,         // every binary x86_64
    armOnly,           // every binary arm64
    arm64eComponent,   // a plug-in with an arm64e slice
    x86_64hComponent,  // main executable with an extra x86_64h slice
    missingExecutable, // CFBundleExecutable names a file that is not there
    linkOutside,       // a link to /usr/lib inside Resources
    unknownRegion,     // CFBundleDevelopmentRegion "Elvish"
    fifo,              // a named pipe among the resources
};

struct AppPlan {
    std::string name;              // file name without ".app"
    std::filesystem::path folder;  // relative to the generated folder ("" or "Utilities")
    Kind kind = Kind::universal;
    std::size_t index = 0;
};

struct Options {
    std::uint64_t seed = 1;
    std::size_t apps = 100;
    std::size_t files = 300'000; // approximate total number of files
    // Called after each app is written (e.g. to seal or sign it).
    std::function<void(const BundleBuilder&, const AppPlan&)> afterEachApp;
};

struct Summary {
    std::size_t apps = 0;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
};

// Writes the folder (creating it); existing bundles of the same names are replaced.
Summary generate(const std::filesystem::path& folder, const Options& options);

// The plans `generate` follows, in writing order.
std::vector<AppPlan> plans(const Options& options);

// For Options::afterEachApp: seals the app deep (CodeSeal::sealDeep) as a signing tool would, so the
// signature checker accepts it before and after a correct cleanup. Apps built broken on purpose
// cannot be sealed and stay unsigned.
void sealWherePossible(const BundleBuilder& app, const AppPlan& plan);

} // namespace SampleApps

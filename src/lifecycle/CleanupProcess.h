#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The path form in which processes are matched to bundles.
namespace CleanupBundlePath {

// Every symbolic link of the existing part of `url` resolved with realpath; a missing tail (a bundle
// already moved or deleted) appended unchanged with one "/" per component. Never fails: when realpath
// fails the unresolved path is used.
std::string physical(const std::filesystem::path& url);

} // namespace CleanupBundlePath

// A snapshot of one running process; never updated, a later listing yields new records.
struct CleanupProcess {
    using TimePoint = std::chrono::system_clock::time_point;

    std::int32_t pid = 0;
    std::optional<TimePoint> launched;
    std::optional<std::filesystem::path> bundle;
    std::optional<std::filesystem::path> executable;
    bool hidden = false;

    // True when the process runs from inside `bundle`: its bundle or executable, in physical form,
    // is the bundle or lies below it. Canonically equivalent Unicode names are equal.
    bool belongs(const std::filesystem::path& bundle) const;
    // As `belongs`, for a bundle already in physical form: testing many processes against one
    // bundle resolves it once.
    bool belongsPhysical(const std::string& physicalBundle) const;

    // True when the process is the bundle's own application: its recorded bundle is `bundle`, or,
    // without a recorded bundle, its executable lies directly in the bundle's Contents/MacOS.
    bool isMain(const std::filesystem::path& bundle) const;

    // All five fields equal; paths compare by their exact text, as the hash does.
    friend bool operator==(const CleanupProcess& a, const CleanupProcess& b);
};

template <>
struct std::hash<CleanupProcess> {
    std::size_t operator()(const CleanupProcess& process) const noexcept;
};

#pragma once
#include <filesystem>
#include <functional>
#include <string>

// What a child process that ran as an unprivileged user reported back.
struct ChildOutcome {
    bool finished = false; // the work returned (true) or threw / crashed (false)
    std::string text;      // the work's result, or the exception's text
};

// Runs `work` in a forked child that has dropped to the user "nobody" and hands back what it
// returned. The child never returns into the test; use it for cases that need missing rights
// while the tests run as root.
ChildOutcome runAsNobody(const std::function<std::string()>& work);

// Gives everyone search rights on `path` and each parent below the temporary folder, so that the
// unprivileged child can reach fixtures inside a private TempDir.
void openForOthers(const std::filesystem::path& path);

#pragma once
#include <functional>
#include <string>

// What a piece of work run in a child process with a time limit came back with.
struct BoundedRun {
    bool finished = false; // the child returned the work's text and exited normally in time
    bool timedOut = false; // killed (with everything it started) when the limit passed
    int signal = 0;        // the signal that ended the child, if one did
    std::string text;      // what the work returned (as far as it got)
};

// Runs `work` in a forked child in its own process group and waits at most `seconds` for it, so a
// hang or a crash fails the one case instead of the test suite. An exception escaping `work` ends
// the child unfinished with the exception's text.
BoundedRun runBounded(int seconds, const std::function<std::string()>& work);

#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

// What a bundle folder or one of its items was when a change to it was planned: the change is made
// only while the item found is still this one.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;

    // The item at `path` itself (a link is not followed); throws the file system's error.
    static Identity of(const std::filesystem::path& path);
    // "device:inode:owner" in decimal, as a queued command carries it; parse throws VarnholtError
    // changeStopped for anything else.
    std::string text() const;
    static Identity parse(const std::string& text);
};

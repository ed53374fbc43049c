#pragma once
#include <cstdint>
#include <filesystem>

// A bundle's measured size: the logical lengths of its regular files.
struct TrimStorage {
    std::int64_t bytes = 0; // sum of the logical sizes of the regular files found
    bool complete = false;  // false when anything was missed, so `bytes` may be too small

    // Walks everything below `bundle` once, hidden items and nested bundles included, counting each
    // regular file's length (a hard link under each name); links are neither counted nor followed.
    // Never fails: an unreadable item clears `complete`, an unopenable bundle gives {0, false}.
    static TrimStorage measure(const std::filesystem::path& bundle);
};

#pragma once
#include "scan/ResourceSeal.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

// What the seals of one bundle let a cleanup change. A path belongs to the innermost bundle whose
// seal covers it (the rules of each seal decide which folders are nested bundles, exactly as the
// signature check walks them). Reads property lists only; nothing is hashed. Seals are read once,
// when first needed.
class SealedBundle {
public:
    explicit SealedBundle(std::filesystem::path bundle);
    ~SealedBundle();
    SealedBundle(const SealedBundle&) = delete;
    SealedBundle& operator=(const SealedBundle&) = delete;

    // True when removing `folder` (canonical, inside the bundle) keeps its seal valid: every path the
    // seal names at or below it may be missing, or no seal covers it, and no link a seal on its way
    // requires leads to or into it (one verdict for the folder, whichever path reaches it). An
    // unreadable seal allows nothing.
    bool keepsSealWithout(const std::filesystem::path& folder);

    // True when replacing the Mach-O file `binary` by a thinned copy keeps every seal valid: it is the
    // main executable of its bundle or nested code (its slices carry their own signatures), or no seal
    // names it. A binary the seal records as a plain resource (with a hash) breaks it.
    bool keepsSealThinned(const std::filesystem::path& binary);

private:
    struct Owner;
    struct Place;

    const Owner& owner(const std::filesystem::path& bundle);
    Place locate(const std::filesystem::path& item);
    bool reachedByRequiredLink(const std::filesystem::path& folder) const;

    std::filesystem::path bundle_;
    std::map<std::filesystem::path, std::unique_ptr<Owner>> owners_;
};

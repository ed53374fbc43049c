#pragma once
#include "platform/Uuid.h"

#include <string>

// One problem met while scanning; any issue excludes the bundle from every cleanup offer.
struct ScanIssue {
    ScanIssue(std::string path, std::string message)
        : id(Uuid::make()), path(std::move(path)), message(std::move(message)) {}

    std::string id;      // fresh for every issue
    std::string path;    // plain file-system path the problem concerns
    std::string message; // German scanner text, or the platform error's description
};

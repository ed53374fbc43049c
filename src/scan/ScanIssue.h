#pragma once
#include "platform/Uuid.h"

#include <string>

// One problem met while scanning; any issue excludes the bundle from every cleanup offer. The window
// shows the German text in both languages; the command line words it in the language asked for,
// so the scan carries both.
struct ScanIssue {
    // `englishMessage` empty: the same text in both languages (a system error's description).
    ScanIssue(std::string path, std::string message, std::string englishMessage = {})
        : id(Uuid::make()), path(std::move(path)), message(std::move(message)), englishMessage(std::move(englishMessage))
    {
    }

    // The message in the chosen language.
    const std::string& text(bool english) const { return english && !englishMessage.empty() ? englishMessage : message; }

    std::string id;             // fresh for every issue
    std::string path;           // plain file-system path the problem concerns
    std::string message;        // German scanner text, or the platform error's description
    std::string englishMessage; // the English scanner text; empty where `message` is for both
};

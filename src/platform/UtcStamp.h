#pragma once
#include <chrono>
#include <optional>
#include <string>

// Points in time as the backups and the journal write them: UTC to the second, ISO 8601 as
// "2025-03-14T09:26:53Z", or with '-' for ':' where the text becomes a file name.
namespace UtcStamp {

std::string format(std::chrono::system_clock::time_point time, char separator = ':');

// The time `text` names in that form exactly; absent for anything else.
std::optional<std::chrono::system_clock::time_point> parse(const std::string& text, char separator = ':');

} // namespace UtcStamp

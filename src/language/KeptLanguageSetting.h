#pragma once
#include <string>
#include <vector>

class QSettings;

// The languages the user asked to keep in every app, stored under the settings key "keptLanguages"
// as a list of codes; the scanner keeps them together with the system's languages (KeptLanguages).
namespace KeptLanguageSetting {

inline constexpr const char* settingsKey = "keptLanguages";

// The stored codes in order, from `settings` (the application's when null); none when nothing is stored.
std::vector<std::string> saved(const QSettings* settings = nullptr);
// Stores `codes` in the application's settings.
void save(const std::vector<std::string>& codes);

} // namespace KeptLanguageSetting

#pragma once
#include <QString>

// The interface language, stored under the user-defaults key "appLanguage".
namespace AppLanguage {

inline constexpr const char* settingsKey = "appLanguage";

// The stored value; "de" when nothing is stored.
QString current();
// True exactly when the stored value equals "en".
bool english();
// Stores `code` ("de" or "en").
void set(const QString& code);

} // namespace AppLanguage

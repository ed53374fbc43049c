#pragma once
#include "updates/LocalizedUpdateDriver.h"

#include <QPushButton>
#include <QString>

#include <string>
#include <vector>

// The buttons of the driver's current panel, ordered by their tag.
std::vector<QPushButton*> panelButtons(const LocalizedUpdateDriver& driver);
// Presses button `index` of the current panel as a user would (a click on the real button).
void pressButton(const LocalizedUpdateDriver& driver, int index);
// Saves the current panel as build/renderings/updates/<name>-<language>.png; false on failure.
bool savePanel(const LocalizedUpdateDriver& driver, const std::string& name);
// Sets "appLanguage".
void useLanguage(const char* code);

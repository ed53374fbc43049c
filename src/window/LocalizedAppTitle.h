#pragma once

// Titles the application's first window "parVELA" now and, on a later turn of the event loop, the
// first entry of that window's menu bar (when it has one). The name is the same in both languages.
void updateLocalizedAppTitle();

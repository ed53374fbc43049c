#pragma once
// The software-update subsystem: the controller, its dialog driver, the card and the menu command.
#include "updates/AppUpdateCard.h"
#include "updates/AppUpdates.h"
#include "updates/CheckUpdatesMenu.h"
#include "updates/LocalizedUpdateDriver.h"

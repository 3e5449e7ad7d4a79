// What every button of the game does first when pressed. Main thread only.
#pragma once

#include "base/core/Object.h"

// Disables every menu item beside sender (a menu item) in its menu, sender included, so that one
// press is all the menu takes.
void disableMenuItemsBeside(base::Object* sender);

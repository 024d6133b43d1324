// Screen fields of the controller: layout, menu, skin chooser, settings panel.
#pragma once

#include <cstdint>

struct ScreenState {
    bool choosing_skin = false;
};

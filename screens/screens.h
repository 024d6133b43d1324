// Screen fields of the controller: layout, menu, skin chooser, settings panel.
#pragma once

#include "platform/display.h"

#include <cstdint>
#include <vector>

struct ScreenState {
    bool choosing_skin = false;

    // ---- Layout (screens/layout.cpp) ----
    double ww = 0, hh = 0;         // screen size in units (stage pixels x force_game_scale)
    double mww = 0, mhh = 0;       // ceil of those
    double mww2 = 0, mhh2 = 0;     // ceil of half of those: the screen centre in root coordinates
    double bsx = 0, bsy = 0;       // boost button centre, centred coordinates
    std::vector<plat::ImagePtr> bgs; // floor tiles in bg_layer, column by column
    // Holders of the " SELECT " and " CONTINUE " text buttons, set by the screens that make them
    // (non-owning; the buttons live as long as the controller). Placed by resize when set.
    plat::DisplayObject* skinok_holder = nullptr;
    plat::DisplayObject* settingsok_holder = nullptr;
};

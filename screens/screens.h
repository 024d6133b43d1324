// Screen fields of the controller: layout, menu, skin chooser, settings panel.
#pragma once

#include "input/input.h"
#include "platform/display.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScreenState {

    // ---- Layout (screens/layout.cpp) ----
    std::vector<plat::ImagePtr> bgs; // floor tiles in bg_layer, column by column
    // Holders of the " SELECT " and " CONTINUE " text buttons, set by the screens that make them
    // (non-owning; the buttons live as long as the controller). Placed by resize when set.
    plat::DisplayObject* skinok_holder = nullptr;
    plat::DisplayObject* settingsok_holder = nullptr;
    // --- menus, skin chooser, settings panel (controls code) ---
    bool ending_skin = false;
    double cska = 0;            // skin chooser opacity
    bool settings_shown = false;
    bool hiding_settings = false;
    double stgsa = 0;           // settings panel opacity
    plat::QuadBatchPtr final_text_batch;
    bool nick_in_overlay = false; // the name field sits in the overlay above the scene

    BtnPtr sfabtn, sfjbtn, playbtn, offlinebtn, skinbtn, settingsbtn, settingsokbtn, prevskinbtn, nextskinbtn,
        skinokbtn;

    // Calls to the platform services (adverts, analytics, network, dialogs) pass through the
    // service* functions of screens/services_glue.cpp. `service_log`, when set, sees every call
    // ("interstitial A", "view MenuPage", ...); `service_network`, when set, answers the network
    // question (no answer means no network).
    std::function<void(const std::string&)> service_log;
    std::function<bool()> service_network;
};

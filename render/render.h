// Rendering fields of the controller: atlas, pictures, skins, glyphs, drawing state.
#pragma once

#include "platform/display.h"

#include <cstdint>
#include <vector>

// Extent of a drawn text, scene units.
struct TextSize {
    double w = 0; // width of the glyphs drawn
    double h = 0; // line height
};

struct RenderState {
    // Layer tree of the scene (built by rootCreated)
    plat::LayerPtr starfield;        // scene root
    plat::LayerPtr all_layer;
    plat::LayerPtr gameholder_layer; // scaled by the zoom
    plat::LayerPtr bg_layer;         // floor tiles
    plat::LayerPtr game_layer;       // moved opposite to the camera
    plat::LayerPtr food_layer;       // one quad batch per food cell
    plat::QuadBatchPtr moving_food_batch;
    plat::QuadBatchPtr snake_batch;
    plat::QuadBatchPtr snake_add_batch;
    plat::LayerPtr stats_layer;      // heads-up display and on-screen controls
    plat::LayerPtr login_layer;      // main menu and end screen
    plat::LayerPtr skin_layer;       // skin chooser
    plat::LayerPtr settings_layer;   // settings panel
    plat::QuadBatchPtr arrow_batch, arrow_add_batch;

    // Skin colour table, 28 entries (filled by buildSkinColourTables)
    std::vector<int32_t> rrs, ggs, bbs;

    // Camera
    double view_xx = 0, view_yy = 0; // world point at the screen centre
    double lvx = 0, lvy = 0;

    // On-screen controls
    plat::ImagePtr boost_ii, joystick_bg_ii, joystick_ii;

    // --- declared by the controls code; owner may move ---
    // Menu and panel pictures (null until the pictures are made; every use checks).
    plat::ImagePtr logo_ii, lbg_ii, sbg_ii, sfa_ii, sfj_ii;
    plat::ImagePtr arrow_ii, arrow_add_ii; // drawn into arrow_batch / arrow_add_batch
    // Button pictures; an empty texture leaves the button image blank.
    plat::SubTexture playonline_t, playoffline_t, changeskin_t, settings_t, next_t;
};

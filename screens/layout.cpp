// Screen layout: the scene is laid out for a screen 480 units high; everything inside
// all_layer is placed from the screen centre.
//
// The menus and the heads-up display stand at fixed offsets from the left edge (the skin button
// 700 units in, the rank 750) or from the centre (the gear 400 units left of it), which need a
// screen at least kNarrowestUnits wide. A narrower stage (4:3, 16:10) shows the game at that
// width, letterboxed: a band across the stage, bars above and below. Wider stages use their whole
// width, and an 854 x 480 stage is laid out as it always was.
#include "screens/screens.h"

#include <algorithm>
#include <cmath>

namespace {

// The widest rank line ("Rank: " and three digits, 750 units in) ends near 845 units.
constexpr double kNarrowestUnits = 846;

} // namespace

void Screens::fitToStage() {
    const int sw = stg->stageWidth, sh = stg->stageHeight;
    if (sw <= 0 || sh <= 0) return; // a window with no area yet (or minimised): keep the last fit
    int h = sh;
    if (double(sw) * 480.0 / double(sh) < kNarrowestUnits)
        h = std::max(1, int(std::floor(double(sw) * 480.0 / kNarrowestUnits)));
    layout_x = 0;
    layout_y = (sh - h) / 2;
    layout_w = sw;
    layout_h = h;
    force_game_scale = 480.0 / double(h);
    if (starfield) starfield->setScale(1.0 / force_game_scale);
    plat::Scene& scene = platform->scene();
    scene.viewportX = layout_x;
    scene.viewportY = layout_y;
    scene.viewportWidth = layout_w;
    scene.viewportHeight = layout_h;
}

void Screens::relayout() {
    if (!built_game) return;
    fitToStage();
    resize();
    wumsts = true; // the score line's right-hand part follows the width
}

void Screens::resize() {
    // Screen size in units: the game's area of the stage (the whole stage unless letterboxed).
    ww = double(layout_w) * force_game_scale;
    hh = double(layout_h) * force_game_scale;
    mww = std::ceil(ww);
    mhh = std::ceil(hh);
    mww2 = std::ceil(mww / 2);
    mhh2 = std::ceil(mhh / 2);

    // The name field lives in stage pixels: centred, 20 units above the middle.
    plat::NameField& nf = platform->nameField();
    nf.scale = 1 / force_game_scale;
    nf.x = ww / 2 / force_game_scale;
    nf.y = (hh / 2 - 20) / force_game_scale;

    // Menu and panel elements (top-left placed unless a pivot says otherwise).
    auto heightOf = [](const plat::Image& ii) { return ii.tex.height * std::abs(ii.scaleY); };
    auto widthOf = [](const plat::Image& ii) { return ii.tex.width * std::abs(ii.scaleX); };
    if (changeskin_ii) {
        changeskin_ii->x = 700 - mww / 2;
        changeskin_ii->y = mhh / 2 - heightOf(*changeskin_ii) - 8;
    }
    if (playonline_ii) {
        playonline_ii->x = -widthOf(*playonline_ii) / 2;
        playonline_ii->y = 15;
    }
    if (playoffline_ii) {
        playoffline_ii->x = -widthOf(*playoffline_ii) / 2;
        playoffline_ii->y = 126;
    }
    if (settings_ii) {
        settings_ii->x = -400;
        settings_ii->y = 130;
    }
    if (sbg_ii) {
        sbg_ii->x = -mww / 2 - 320;
        sbg_ii->y = -mhh / 2 - 320;
        sbg_ii->scaleX = (mww + 640) / sbg_ii->tex.width;
        sbg_ii->scaleY = (mhh + 640) / sbg_ii->tex.height;
    }
    if (prevskin_ii) {
        prevskin_ii->x = -mww / 2 + 250;
        prevskin_ii->y = -heightOf(*prevskin_ii) / 2;
    }
    if (nextskin_ii) {
        nextskin_ii->x = mww / 2 - 250;
        nextskin_ii->y = -heightOf(*nextskin_ii) / 2;
    }
    if (skinok_holder) skinok_holder->x = 0, skinok_holder->y = 150;
    if (settingsok_holder) settingsok_holder->x = 0, settingsok_holder->y = 150;
    if (boards_batch) drawStoredBoards(); // the boards keep to the sides

    if (!built_game) return;

    // Floor tiles: enough to cover the screen at a view scale as small as 0.3. Each shows one
    // period of the floor, bgw x bgh from its corner, up to where the next one starts, so no
    // floor pixel is drawn twice; its picture's overhang (its start again) is what the filtering
    // at its far edges reads.
    const int wx = int(std::ceil(mww / 0.3 / bgw)), wy = int(std::ceil(mhh / 0.3 / bgh));
    const size_t want = size_t(wx) * size_t(wy);
    while (bgs.size() > want) {
        bgs.back()->removeFromParent();
        bgs.pop_back();
    }
    while (bgs.size() < want) {
        auto tile = std::make_shared<plat::Image>(bgp_t->texture);
        bg_layer->addChild(tile);
        bgs.push_back(std::move(tile));
    }
    for (int i = 0; i < wx; ++i)
        for (int j = 0; j < wy; ++j) {
            plat::Image& t = *bgs[size_t(i) * size_t(wy) + size_t(j)];
            t.x = i * double(bgw) - wx * double(bgw) / 2;
            t.showWidth = bgw;
            t.showHeight = bgh;
            t.y = j * double(bgh) - wy * double(bgh) / 2;
        }

    grsz();
    all_layer->x = mww2;
    all_layer->y = mhh2;
    if (highscore_batch) highscore_batch->x = mww2 - 183, highscore_batch->y = -mhh2;
    if (length_batch) length_batch->x = -mww2, length_batch->y = mhh2;
    repositionControls();
    if (lbg_ii) {
        lbg_ii->x = -mww2 - 10;
        lbg_ii->y = -mhh2 - 10;
        lbg_ii->scaleX = (mww + 20) / lbg_ii->tex.width;
        lbg_ii->scaleY = (mhh + 20) / lbg_ii->tex.height;
    }
}

void Screens::repositionControls() {
    bsx = mww2 - 100;
    bsy = mhh2 - 100;
    jsx = -mww2 + 90;
    jsy = mhh2 - 90;
    if (flipped_controls) {
        bsx = -bsx;
        jsx = -jsx;
    }
    if (boost_ii) boost_ii->x = bsx, boost_ii->y = bsy;
    if (joystick_bg_ii) joystick_bg_ii->x = jsx, joystick_bg_ii->y = jsy;
    if (joystick_ii) joystick_ii->x = jsx, joystick_ii->y = jsy;
}

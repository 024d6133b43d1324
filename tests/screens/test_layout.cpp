// Screen layout: the 480-unit screen, menu positions, floor tiles and the control placement.
#include "support/game_fixture.h"

#include "shell/vonk.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

TEST(Layout, FullHdStage) {
    GameHarness h(1920, 1080);
    MyVonkPutta& c = h.start();
    EXPECT_DOUBLE_EQ(c.force_game_scale, 480.0 / 1080);
    EXPECT_NEAR(c.ww, 853.333333, 1e-5);
    EXPECT_EQ(c.mww, 854);
    EXPECT_EQ(c.mww2, 427);
    EXPECT_EQ(c.mhh, 480);
    EXPECT_EQ(c.mhh2, 240);
    EXPECT_EQ(c.all_layer->x, 427);
    EXPECT_EQ(c.all_layer->y, 240);
    EXPECT_EQ(c.highscore_batch->x, 427 - 183);
    EXPECT_EQ(c.highscore_batch->y, -240);
    EXPECT_EQ(c.length_batch->x, -427);
    EXPECT_EQ(c.length_batch->y, 240);
    EXPECT_EQ(c.bsx, 327);
    EXPECT_EQ(c.bsy, 140);
    EXPECT_EQ(c.jsx, -337);
    EXPECT_EQ(c.jsy, 150);
    EXPECT_EQ(c.boost_ii->x, 327);
    EXPECT_EQ(c.joystick_bg_ii->x, -337);
    EXPECT_EQ(c.joystick_ii->y, 150);
    EXPECT_DOUBLE_EQ(c.gameholder_layer->scaleX, c.gsc);
    // Menu pieces.
    EXPECT_DOUBLE_EQ(c.playonline_ii->x, -c.playonline_ii->tex.width * 0.5 / 2);
    EXPECT_EQ(c.playoffline_ii->y, 126);
    EXPECT_DOUBLE_EQ(c.changeskin_ii->y, 240 - c.changeskin_ii->tex.height * 0.5 - 8);
    EXPECT_DOUBLE_EQ(c.lbg_ii->x, -437);
    EXPECT_DOUBLE_EQ(c.lbg_ii->scaleX * c.lbg_ii->tex.width, 874);
    EXPECT_DOUBLE_EQ(c.lbg_ii->scaleY * c.lbg_ii->tex.height, 500);
    EXPECT_DOUBLE_EQ(c.sbg_ii->y, -560);
    EXPECT_DOUBLE_EQ(c.sbg_ii->scaleX * c.sbg_ii->tex.width, 854 + 640);
    EXPECT_DOUBLE_EQ(c.nextskin_ii->x, 427 - 250);
    EXPECT_DOUBLE_EQ(c.nextskin_ii->y, -64);
    // The two text buttons stand 150 units below the centre.
    EXPECT_EQ(c.skinokbtn->holder->y, 150);
    EXPECT_EQ(c.settingsokbtn->holder->y, 150);
    EXPECT_EQ(c.skinokbtn->holder->x, 0);
    // The name field sits in stage pixels, 20 units above the middle.
    EXPECT_NEAR(h.platform.nameFieldImpl.x, 960, 1e-9);
    EXPECT_NEAR(h.platform.nameFieldImpl.y, 220 * 1080 / 480.0, 1e-9);
    // Its text box: 212 units wide, one line of size-16 text plus 10 high.
    EXPECT_EQ(h.platform.nameFieldImpl.width, 212);
    EXPECT_NEAR(h.platform.nameFieldImpl.height, 16 * 1.15 + 10, 1);
    EXPECT_NEAR(h.platform.nameFieldImpl.scale, 2.25, 1e-12);
}

TEST(Layout, FloorTilesCoverTheScreenAtAThirdOfTheScale) {
    GameHarness h(1920, 1080);
    MyVonkPutta& c = h.start();
    // wx = ceil(854 / 0.3 / 599) = 5, wy = ceil(480 / 0.3 / 519) = 4.
    ASSERT_EQ(c.bgs.size(), 20u);
    EXPECT_EQ(c.bg_layer->numChildren(), 20u);
    EXPECT_DOUBLE_EQ(c.bgs[0]->x, -5 * 599 / 2.0);
    EXPECT_DOUBLE_EQ(c.bgs[0]->y, -4 * 519 / 2.0);
    EXPECT_DOUBLE_EQ(c.bgs[1]->y, -4 * 519 / 2.0 + 519) << "column by column";
    EXPECT_DOUBLE_EQ(c.bgs[4]->x, -5 * 599 / 2.0 + 599);
    EXPECT_EQ(c.bgs[0]->tex.texture, c.bgp_t->texture.texture);
    EXPECT_EQ(c.bgs[0]->tex.width, 605);
    EXPECT_EQ(c.bgs[0]->showWidth, 599) << "each tile shows up to where the next one starts";
    EXPECT_EQ(c.bgs[0]->showHeight, 519);
    // Laying out again reuses the tiles.
    c.resize();
    EXPECT_EQ(c.bg_layer->numChildren(), 20u);
}

TEST(Layout, StageHeightWhoseScaleOvershoots) {
    GameHarness h(360, 203);
    MyVonkPutta& c = h.start();
    ASSERT_GT(203 * (480.0 / 203), 480.0);
    EXPECT_EQ(c.mhh, 481);
    EXPECT_EQ(c.mhh2, 241);
    EXPECT_EQ(c.all_layer->y, 241);
}

namespace {

// Every menu, panel and heads-up element of the game, with its bounds in root units.
std::vector<std::pair<std::string, Rect>> everyElement(MyVonkPutta& c) {
    std::vector<std::pair<std::string, Rect>> out;
    auto add = [&](const std::string& name, const plat::DisplayObject* o) {
        Rect r;
        if (o && c.rootBounds(o, r))
            out.emplace_back(name, r);
        else
            ADD_FAILURE() << name << " has no bounds";
    };
    add("skin button", c.changeskin_ii.get());
    add("play online", c.playonline_ii.get());
    add("play offline", c.playoffline_ii.get());
    add("gear", c.settings_ii.get());
    add("previous skin", c.prevskin_ii.get());
    add("next skin", c.nextskin_ii.get());
    add("SELECT", c.skinokbtn->holder.get());
    add("CONTINUE", c.settingsokbtn->holder.get());
    add("arrow scheme", c.scheme_btns[schemeRow(ControlScheme::Arrow)]->ii.get());
    add("joystick scheme", c.scheme_btns[schemeRow(ControlScheme::Joystick)]->ii.get());
    add("boost button", c.boost_ii.get());
    add("joystick", c.joystick_bg_ii.get());
    // The heads-up display of a game in both looks, with the widest rank line it shows.
    for (bool online : {false, true}) {
        Vonk::DummyMultiplayer = online;
        c.startOfflineGame();
        c.updateLeaderboard(), c.showWorld();
        // Ranks run up to the pretended player count (at most 531); keep the widest line's bounds.
        Rect widest{0, 0, -1, 0};
        for (int32_t rank = 1; rank <= 531; ++rank) {
            c.rank = rank;
            c.wumsts = true;
            c.drawScoreLine();
            Rect r;
            if (c.rootBounds(c.length_batch.get(), r) && r.right > widest.right) widest = r;
        }
        out.emplace_back(online ? "online score line" : "offline score line", widest);
        if (online) add("leaderboard", c.highscore_batch.get());
    }
    Vonk::DummyMultiplayer = false;
    // The name field, placed in stage pixels from the corner of the game's area.
    const plat::NameField& nf = c.platform->nameField();
    const double k = c.force_game_scale;
    out.emplace_back("name field",
                     Rect{(nf.x - nf.width / 2 * nf.scale) * k, (nf.y - nf.height / 2 * nf.scale) * k,
                          (nf.x + nf.width / 2 * nf.scale) * k, (nf.y + nf.height / 2 * nf.scale) * k});
    return out;
}

struct Shape {
    const char* name;
    int w, h;
    bool letterboxed;
};

} // namespace

TEST(Layout, EveryElementIsOnScreenAtEveryShape) {
    const Shape shapes[] = {
        {"4:3 tablet", 1024, 768, true},   {"4:3 small window", 640, 480, true},
        {"16:10", 1280, 800, true},        {"16:10 full HD", 1920, 1200, true},
        {"16:9", 1920, 1080, false},       {"854 x 480", 854, 480, false},
        {"phone 19.5:9", 844, 390, false}, {"21:9", 2560, 1080, false},
        {"32:9", 3840, 1080, false},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        GameHarness h(s.w, s.h);
        MyVonkPutta& c = h.start();
        const plat::Scene& scene = h.platform.scene();
        // The game's area: the whole stage, or a band across a stage too narrow for the layout.
        EXPECT_EQ(scene.viewportX, 0);
        EXPECT_EQ(scene.viewportWidth, s.w);
        if (s.letterboxed) {
            EXPECT_LT(scene.viewportHeight, s.h);
            EXPECT_NEAR(scene.viewportY, (s.h - scene.viewportHeight) / 2.0, 0.5)
                << "equal bars above and below";
            EXPECT_GE(c.mww, 846);
            EXPECT_LE(c.mww, 848) << "no wider than the layout needs: the bars stay as thin as they can";
        } else {
            EXPECT_EQ(scene.viewportY, 0);
            EXPECT_EQ(scene.viewportHeight, s.h);
            EXPECT_DOUBLE_EQ(c.force_game_scale, 480.0 / s.h);
        }
        EXPECT_NEAR(c.mhh, 480, 1);
        for (const auto& [name, r] : everyElement(c)) {
            EXPECT_GE(r.left, 0) << name << " sticks out on the left";
            EXPECT_GE(r.top, 0) << name << " sticks out at the top";
            EXPECT_LE(r.right, c.mww) << name << " sticks out on the right";
            EXPECT_LE(r.bottom, c.mhh) << name << " sticks out at the bottom";
        }
    }
}

TEST(Layout, WideScreensKeepTheFixedOffsets) {
    // 16:9 and wider keep every offset from the left edge and the centre, however wide.
    for (const Shape& s : {Shape{"16:9", 1920, 1080, false}, Shape{"21:9", 2520, 1080, false}}) {
        SCOPED_TRACE(s.name);
        GameHarness h(s.w, s.h);
        MyVonkPutta& c = h.start();
        EXPECT_DOUBLE_EQ(c.changeskin_ii->x, 700 - c.mww / 2);
        EXPECT_DOUBLE_EQ(c.settings_ii->x, -400);
        EXPECT_DOUBLE_EQ(c.prevskin_ii->x, -c.mww / 2 + 250);
    }
}

TEST(Layout, FourThreeScreenIsLetterboxedAtTheNarrowestWidth) {
    GameHarness h(1024, 768);
    MyVonkPutta& c = h.start();
    // 1024 x 580 stage pixels across the middle: 847.4 units wide, 480 high, 94 pixels above.
    EXPECT_EQ(c.layout_h, 580);
    EXPECT_EQ(c.layout_y, 94);
    EXPECT_DOUBLE_EQ(c.force_game_scale, 480.0 / 580);
    EXPECT_EQ(c.mww, 848);
    EXPECT_DOUBLE_EQ(c.starfield->scaleX, 580 / 480.0);
    EXPECT_DOUBLE_EQ(c.changeskin_ii->x, 700 - c.mww / 2);
    EXPECT_EQ(c.bgs.size(), size_t(5 * 4)); // ceil(848 / 0.3 / 599) = 5
    // Touch points come from the corner of the game's area: the centre of the band is the centre.
    EXPECT_NEAR(h.platform.nameFieldImpl.x, 512, 1e-9);
    EXPECT_NEAR(h.platform.nameFieldImpl.y, 220 * 580 / 480.0, 1e-9);
}

TEST(Layout, ALaterStageSizeLaysTheGameOutAgain) {
    GameHarness h(854, 480);
    MyVonkPutta& c = h.start();
    h.frames(3);
    const size_t tiles = c.bgs.size();
    // Maximised to 1920 x 1080, then a 4:3 window, then back.
    h.stage().stageWidth = 1920;
    h.stage().stageHeight = 1080;
    c.relayout();
    EXPECT_DOUBLE_EQ(c.force_game_scale, 480.0 / 1080);
    EXPECT_EQ(c.mww, 854);
    EXPECT_EQ(h.platform.scene().viewportWidth, 1920);
    EXPECT_EQ(h.platform.scene().viewportHeight, 1080);
    EXPECT_DOUBLE_EQ(c.starfield->scaleX, 1080 / 480.0);
    EXPECT_NEAR(h.platform.nameFieldImpl.x, 960, 1e-9);
    EXPECT_EQ(c.bgs.size(), tiles);
    h.stage().stageWidth = 800;
    h.stage().stageHeight = 600;
    c.relayout();
    EXPECT_EQ(h.platform.scene().viewportY, (600 - 453) / 2);
    EXPECT_GE(c.mww, 846);
    EXPECT_EQ(c.all_layer->x, c.mww2);
    EXPECT_DOUBLE_EQ(c.bsx, c.mww2 - 100);
    h.stage().stageWidth = 854;
    h.stage().stageHeight = 480;
    c.relayout();
    EXPECT_EQ(c.mww, 854);
    EXPECT_EQ(c.changeskin_ii->x, 700 - 427);
    EXPECT_EQ(h.platform.scene().viewportY, 0);
    // A window with no area (minimised) keeps the last layout.
    h.stage().stageWidth = 0;
    c.relayout();
    EXPECT_EQ(c.mww, 854);
    EXPECT_TRUE(std::isfinite(c.force_game_scale));
}

TEST(Layout, MirroredControls) {
    GameHarness h(1920, 1080);
    h.platform.devices["QuorlSnake"]["flipped_controls"] = "yes";
    MyVonkPutta& c = h.start();
    ASSERT_TRUE(c.flipped_controls);
    EXPECT_EQ(c.bsx, -427 + 100);
    EXPECT_EQ(c.bsy, 240 - 100);
    EXPECT_EQ(c.jsx, 427 - 90);
    EXPECT_EQ(c.jsy, 240 - 90);
    EXPECT_EQ(c.boost_ii->x, -327);
    EXPECT_EQ(c.joystick_ii->x, 337);
    c.flipped_controls = false;
    c.repositionControls();
    EXPECT_EQ(c.boost_ii->x, 327);
}

// Screen layout: the 480-unit screen, menu positions, floor tiles and the control placement.
#include "fixture.h"

// Checks the numbers the layout produces for given stage sizes. Each test builds a GameHarness of
// one size, lets start() lay the game out and reads positions from the object it returns. Stage
// pixels times force_game_scale give layout units, whole widths and heights are rounded up, and
// menu and control positions are measured from the screen centre.
TEST(Layout, FullHdStage) {
    GameHarness h(1920, 1080);
    MyVonkPutta& c = h.start();
    EXPECT_DOUBLE_EQ(c.force_game_scale, 480.0 / 1080);
    // 1920 * 480 / 1080 is 853.33, rounded up to 854, and half of that is the 427 used in the
    // positions below.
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
    // From the centre, 427 - 100 and 240 - 100 give this pair; -427 + 90 and 240 - 90 give the
    // next.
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
    // -427 - 10, with 20 added to both sizes: 854 + 20 and 480 + 20.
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
    // 220 is 240 - 20 units; dividing by the scale of 480 / 1080 gives 495 stage pixels.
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
    // Four tiles fill a column, so index 4 opens the second column, one 599 step to the right.
    EXPECT_DOUBLE_EQ(c.bgs[4]->x, -5 * 599 / 2.0 + 599);
    EXPECT_EQ(c.bgs[0]->tex.texture, c.bgp_t->texture.texture);
    EXPECT_EQ(c.bgs[0]->tex.width, 605);
    // Laying out again reuses the tiles.
    c.resize();
    EXPECT_EQ(c.bg_layer->numChildren(), 20u);
}

TEST(Layout, StageHeightWhoseScaleOvershoots) {
    GameHarness h(360, 203);
    MyVonkPutta& c = h.start();
    // Guards the premise: in doubles this product lands just above 480, so rounding up gives 481,
    // and its half, 240.5, becomes 241.
    ASSERT_GT(203 * (480.0 / 203), 480.0);
    EXPECT_EQ(c.mhh, 481);
    EXPECT_EQ(c.mhh2, 241);
    EXPECT_EQ(c.all_layer->y, 241);
}

TEST(Layout, FourThreeScreenKeepsTheWideScreenOffsets) {
    GameHarness h(1024, 768);
    MyVonkPutta& c = h.start();
    EXPECT_EQ(c.mww, 640);
    // 1024 * 480 / 768 is 640 units, so the edges lie at -320 and 320.
    EXPECT_DOUBLE_EQ(c.changeskin_ii->x, 380) << "beyond the right edge at 320";
    EXPECT_DOUBLE_EQ(c.settings_ii->x, -400) << "80 units beyond the left edge";
    EXPECT_EQ(c.bgs.size(), size_t(4 * 4)); // ceil(640 / 0.3 / 599) = 4
}

TEST(Layout, MirroredControls) {
    GameHarness h(1920, 1080);
    // The stored setting must be in place before start(), because the flag and the positions are
    // checked straight after it.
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
    // Places the controls again from the changed flag, without a restart: the button goes from
    // -327 to 327.
    c.repositionControls();
    EXPECT_EQ(c.boost_ii->x, 327);
}

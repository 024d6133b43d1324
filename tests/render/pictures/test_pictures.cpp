// The start-up pictures: per-pixel recipes, skins and the images made from the atlas.
#include "fixture.h"

#include <cmath>

// The tests below that call startedGame() share one controller, so a test that changes it must put
// it back. Otherwise the counts checked here could depend on the order in which the tests run.
TEST(Pictures, EverythingIsPackedOnSheetsZeroAndOne) {
    MyVonkPutta& c = startedGame();
    ASSERT_EQ(c.sprite_textures.size(), 2u);
    for (const auto& t : c.textures) {
        // Once a picture is placed its canvas is released, so from here on its pixels can be read
        // only from the sheet, which is what sheetPixel does.
        EXPECT_TRUE(t->placed);
        EXPECT_EQ(t->bm, nullptr);
    }
    EXPECT_EQ(c.scheme_t[schemeRow(ControlScheme::Arrow)]->sheet, 1);
    EXPECT_EQ(c.scheme_t[schemeRow(ControlScheme::Joystick)]->sheet, 1);
    EXPECT_EQ(c.logo_t->sheet, 0);
    EXPECT_EQ(c.kmc_ts[24][6]->sheet, 0);
    // 28 colours x (7 shades + glow + pellet), 95 glyphs, 16 recipes and the schemes' options.
    size_t options = 0;
    // The comparison adds 1 for a scheme with an option clip and 0 for one without, so the total
    // follows kSchemes. The fixed part is 252 + 95 + 16 = 363.
    for (const SchemeInfo& k : kSchemes) options += k.option.clip != nullptr;
    EXPECT_EQ(c.textures.size(), size_t(28 * 9 + 95 + 16) + options);
}

// The samples share column 55 and the ring's centre is at row 60, so a sample's distance is 60
// minus its row. The outer three lie on a straight fall: 255 at 29, 127.5 cut to 127 at 39, and 0
// at 49.
TEST(Pictures, RingShadowAlphas) {
    MyVonkPutta& c = startedGame();
    const PreparedTexture& t = *c.ksmc_t;
    EXPECT_EQ(t.r.width, 110);
    EXPECT_EQ(alphaOf(sheetPixel(c, t, 55, 60)), 0);   // distance 0
    EXPECT_EQ(alphaOf(sheetPixel(c, t, 55, 31)), 255); // distance 29
    EXPECT_EQ(alphaOf(sheetPixel(c, t, 55, 21)), 127); // distance 39
    EXPECT_EQ(alphaOf(sheetPixel(c, t, 55, 11)), 0);   // distance 49
    EXPECT_EQ(redOf(sheetPixel(c, t, 55, 31)), 0) << "the ring is black";
}

TEST(Pictures, FloorRepeatsTheTileStartInItsOverhangAndIsDimmed) {
    MyVonkPutta& c = startedGame();
    const PreparedTexture& t = *c.bgp_t;
    EXPECT_EQ(t.r.width, 607);
    EXPECT_EQ(t.r.height, 527);
    // `r` is the whole picture on its sheet and `texture` the part that is drawn, here one pixel
    // in on each side: 607 - 2 = 605. sheetPixel counts from the corner of `r`, so the inset
    // pixels can be read too.
    EXPECT_EQ(t.texture.width, 605);
    EXPECT_EQ(t.texture.height, 525);
    // The compared columns are 599 apart (600 and 1) and the rows below 519 apart (522 and 3).
    // These are the bgw and bgh checked at the end, the distances after which the tile repeats.
    for (int y : {10, 200, 500}) EXPECT_EQ(sheetPixel(c, t, 600, y), sheetPixel(c, t, 1, y)) << y;
    for (int x : {5, 300, 590}) EXPECT_EQ(sheetPixel(c, t, x, 522), sheetPixel(c, t, x, 3)) << x;
    // Every channel went through c * 0.6 + 4, so it lies in 4..157; the floor is opaque.
    for (int y = 0; y < 527; y += 7)
        for (int x = 0; x < 607; x += 7) {
            const uint32_t p = sheetPixel(c, t, x, y);
            // An assert rather than an expect: the loops visit 76 x 87 = 6612 pixels, and a wrong
            // floor would otherwise report nearly every one.
            ASSERT_EQ(alphaOf(p), 255);
            for (int ch : {redOf(p), greenOf(p), blueOf(p)}) {
                ASSERT_GE(ch, 4);
                ASSERT_LE(ch, 157);
            }
        }
    EXPECT_EQ(c.bgw, 599);
    EXPECT_EQ(c.bgh, 519);
    // The halves are whole numbers, cut down: 599 / 2 = 299.5 gives 299, and 519 / 2 = 259.5 gives
    // 259.
    EXPECT_EQ(c.bgw2, 299);
    EXPECT_EQ(c.bgh2, 259);
}

TEST(Pictures, BodyDiscsAreTubesBrightestInTheMiddle) {
    MyVonkPutta& c = startedGame();
    // Centre: k1 = k2 = 1, shade 0 scales by 1.22 (clamped), shade 6 by 0.78.
    EXPECT_EQ(sheetPixel(c, *c.kmc_ts[0][0], 32, 32), 0xFFFFFFFFu);
    EXPECT_EQ(sheetPixel(c, *c.kmc_ts[12][0], 32, 32), 0xFF009C00u); // floor(128 * 1.22) = 156
    EXPECT_EQ(sheetPixel(c, *c.kmc_ts[0][6], 32, 32), 0xFFC6C6C6u);  // floor(255 * 0.78) = 198
    // Top row: k1 = 0, so only k2 / 2 is left: white becomes about 80.
    const uint32_t top = sheetPixel(c, *c.kmc_ts[0][0], 32, 1);
    // At row 1, 31 pixels above the centre, k2 is about 0.530 and k1 about 0.177. Their mean,
    // 0.354, times 255 and 1.22 gives 109 after the floor, and the check allows 2 either way for
    // rounding.
    const double k2 = 1 - std::hypot(0.0, 31.0) / 66;
    const double k1 = std::sqrt(1 - 31.0 / 32);
    EXPECT_NEAR(redOf(top), std::floor(255 * (k1 + k2) / 2 * 1.22), 2);
    EXPECT_EQ(alphaOf(sheetPixel(c, *c.kmc_ts[0][0], 1, 1)), 0) << "outside the disc";
    // Colour 24 gets a gold rim: near the top edge its blue rises well above the plain colour's share.
    const uint32_t rim = sheetPixel(c, *c.kmc_ts[24][0], 32, 2);
    const uint32_t plain = sheetPixel(c, *c.kmc_ts[10][0], 32, 2); // 0xFFFF99: more blue than 0xFFFF33
    EXPECT_GT(blueOf(rim), blueOf(sheetPixel(c, *c.kmc_ts[24][0], 32, 32)) * 0.3);
    // Both greens are read at the same pixel of the same shade, so the tube shading is equal and
    // cannot explain the difference.
    EXPECT_LT(greenOf(rim), greenOf(plain)) << "green is pulled towards 230 of the gold";
    // The glow is shade 6 moved 16 pixels in.
    EXPECT_EQ(sheetPixel(c, *c.kmc_add_ts[5], 48, 48), sheetPixel(c, *c.kmc_ts[5][6], 32, 32));
    // 96 is the 64-pixel disc with 16 pixels added on each side, which is why its centre moves
    // from 32 to 48.
    EXPECT_EQ(c.kmc_add_ts[5]->r.width, 96);
}

TEST(Pictures, PelletsArrowAndDiscs) {
    MyVonkPutta& c = startedGame();
    const MyVonkRangudi& p = c.per_color_imgs[7];
    EXPECT_EQ(p.cs, 0x00FF00);
    EXPECT_EQ(p.fws[0], 70);
    // Half of the picture's width, 70 / 2, which is also the pivot checked below, so a pellet is
    // placed by its centre.
    EXPECT_EQ(p.fw2s[0], 35);
    EXPECT_EQ(sheetPixel(c, *p.textures[0], 35, 35), 0xFF00FF00u);
    // Row 22 is 13 pixels above the centre at 35, just beyond the disc's edge.
    EXPECT_EQ(alphaOf(sheetPixel(c, *p.textures[0], 35, 22)), 0) << "radius 11.5";
    EXPECT_EQ(p.imgs[0]->blend, plat::BlendMode::Add);
    EXPECT_EQ(p.imgs[0]->pivotX, 35);

    // Arrow: white inside, a black rim outside the outline (the tip is at (68, 42)).
    EXPECT_EQ(sheetPixel(c, *c.arrow_t, 50, 42), 0xFFFFFFFFu);
    EXPECT_EQ(sheetPixel(c, *c.arrow_t, 20, 42), 0xFFFFFFFFu);
    EXPECT_EQ(sheetPixel(c, *c.arrow_t, 70, 42), 0xFF000000u) << "mitred tip";
    EXPECT_EQ(sheetPixel(c, *c.arrow_t, 40, 18), 0xFF000000u) << "outside the head's back edge at x 42";
    EXPECT_EQ(alphaOf(sheetPixel(c, *c.arrow_t, 2, 2)), 0);

    EXPECT_EQ(sheetPixel(c, *c.joystick_bg_t, 84, 84), 0xFF808080u);
    EXPECT_EQ(alphaOf(sheetPixel(c, *c.joystick_bg_t, 84, 15)), 0);
    EXPECT_EQ(sheetPixel(c, *c.next_t, 20, 64), 0xFFFFFFFFu);
    EXPECT_EQ(sheetPixel(c, *c.border_t, 30, 8), 0xFF440000u);
    EXPECT_EQ(c.border_t->texture.height, 12);
    EXPECT_EQ(sheetPixel(c, *c.sbg_t, 16, 16), 0xFF201838u);
    EXPECT_EQ(sheetPixel(c, *c.lbg_t, 0, 0), 0xFF13191Eu);
}

TEST(Pictures, ControlChoicesCarryTheirLabelNearTheBottom) {
    MyVonkPutta& c = startedGame();
    for (size_t i = 0; i < kSchemeCount; ++i) {
        // A scheme without an option clip has no picture to look at. The assert on `t` then stops
        // the test before a null picture is read.
        if (!kSchemes[i].option.clip) continue;
        const PreparedTexture* t = c.scheme_t[i].get();
        ASSERT_TRUE(t) << kSchemes[i].option.clip;
        // Bright label pixels in the strip of 56 rows added below the illustration.
        int lit = 0, lowest = 0;
        for (int y = t->r.height - 56; y < t->r.height; ++y)
            for (int x = 0; x < t->r.width; ++x) {
                const uint32_t p = sheetPixel(c, *t, x, y);
                // Only nearly opaque, nearly white pixels count, so coloured parts and the soft
                // edges of the letters are left out.
                if (alphaOf(p) > 200 && redOf(p) > 200 && greenOf(p) > 200 && blueOf(p) > 200) {
                    ++lit;
                    lowest = std::max(lowest, y);
                }
            }
        EXPECT_GT(lit, 200);
        // Rows grow downwards, so `lowest` is the last row with a bright pixel. In a picture 300
        // rows high the strip starts at row 244 and the label may reach row 291 at most. With no
        // bright pixel `lowest` stays 0 and this passes, so it needs the count above to mean
        // anything.
        EXPECT_LT(lowest, t->r.height - 8) << "ends about 10 pixels above the bottom";
        // The illustration above it: its clip drawn, not left empty.
        int drawn = 0;
        // Looks at one pixel in 16, so more than 200 hits stand for roughly 3200 drawn pixels.
        for (int y = 0; y < t->r.height - 56; y += 4)
            for (int x = 0; x < t->r.width; x += 4) drawn += alphaOf(sheetPixel(c, *t, x, y)) > 0;
        EXPECT_GT(drawn, 200) << kSchemes[i].option.clip;
    }
}

TEST(Pictures, ImagesAreConfiguredAndInTheirLayers) {
    MyVonkPutta& c = startedGame();
    EXPECT_EQ(c.settings_layer->children[0].get(), c.sbg_ii.get());
    EXPECT_EQ(c.settings_layer->children[1].get(), c.scheme_ii[schemeRow(ControlScheme::Arrow)].get());
    EXPECT_EQ(c.settings_layer->children[2].get(), c.scheme_ii[schemeRow(ControlScheme::Joystick)].get());
    EXPECT_EQ(c.login_layer->children[0].get(), c.lbg_ii.get());
    EXPECT_EQ(c.login_layer->children[1].get(), c.logo_ii.get());
    // Makes the indexes up to 4 valid. The layer may hold more children, and the one at index 3 is
    // not compared.
    ASSERT_GE(c.stats_layer->numChildren(), 5u);
    EXPECT_EQ(c.stats_layer->children[0].get(), c.highscore_batch.get());
    EXPECT_EQ(c.stats_layer->children[1].get(), c.length_batch.get());
    EXPECT_EQ(c.stats_layer->children[2].get(), c.boost_ii.get());
    EXPECT_EQ(c.stats_layer->children[4].get(), c.joystick_ii.get());

    EXPECT_DOUBLE_EQ(c.scheme_ii[schemeRow(ControlScheme::Arrow)]->scaleX, 0.4);
    // A pivot on the bottom edge keeps that edge in place whatever the scale.
    EXPECT_DOUBLE_EQ(c.scheme_ii[schemeRow(ControlScheme::Arrow)]->pivotY,
                     c.scheme_t[schemeRow(ControlScheme::Arrow)]->texture.height);
    EXPECT_DOUBLE_EQ(c.scheme_ii[schemeRow(ControlScheme::Arrow)]->alpha, 1) << "control mode 2 by default";
    EXPECT_DOUBLE_EQ(c.scheme_ii[schemeRow(ControlScheme::Joystick)]->alpha, 0.3);
    EXPECT_DOUBLE_EQ(c.logo_ii->scaleX, 0.65);
    EXPECT_DOUBLE_EQ(c.logo_ii->y, -70);
    EXPECT_DOUBLE_EQ(c.boost_ii->alpha, 0.3);
    EXPECT_DOUBLE_EQ(c.joystick_ii->scaleX, 0.375);
    EXPECT_DOUBLE_EQ(c.arrow_ii->pivotX, 1);
    EXPECT_DOUBLE_EQ(c.arrow_ii->pivotY, 42);
    EXPECT_EQ(c.arrow_add_ii->blend, plat::BlendMode::Add);
    EXPECT_DOUBLE_EQ(c.ksmc_ii->pivotX, 55);
    EXPECT_DOUBLE_EQ(c.border_ii->pivotY, 6);
    EXPECT_DOUBLE_EQ(c.prevskin_ii->scaleX, -1);
    EXPECT_EQ(c.kmc_add_iis[3]->blend, plat::BlendMode::Add);
    EXPECT_DOUBLE_EQ(c.kmc_iis[3][2]->pivotX, 32);
    // Every image of the scene draws from sheet 0.
    EXPECT_EQ(c.kmc_iis[27][5]->tex.texture, c.sprite_textures[0]);
}

TEST(Pictures, StoredJoystickModeLightsTheJoystickChoice) {
    GameHarness h;
    // The mode has to be stored before start(), because start-up sets the alphas from it. That is
    // also why this test starts a game of its own instead of using the shared one.
    h.platform.devices["QuorlSnake"]["control_mode"] = "3";
    MyVonkPutta& c = h.start();
    EXPECT_DOUBLE_EQ(c.scheme_ii[schemeRow(ControlScheme::Arrow)]->alpha, 0.3);
    EXPECT_DOUBLE_EQ(c.scheme_ii[schemeRow(ControlScheme::Joystick)]->alpha, 1);
}

TEST(Skins, PatternsOfTheTable) {
    MyVonkPutta& c = startedGame();
    const auto& p = c.rbcs_pre;
    ASSERT_EQ(p.size(), 256u);
    ASSERT_EQ(p[9].size(), 20u);
    // A segment takes the entry at its number modulo the pattern's length, so segment 20 of this
    // 20-entry pattern is back at entry 0.
    EXPECT_EQ(p[9][20 % 20], 7);
    EXPECT_EQ(p[9][10], 7);
    EXPECT_EQ(p[9][11], 10) << "segment 11 is the first of colour 10";
    EXPECT_EQ(p[15], (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The three one-colour patterns checked here all equal the code modulo 9: 40 gives 4, 41 gives
    // 5 and 255 gives 3.
    EXPECT_EQ(p[40], std::vector<int32_t>{4});
    EXPECT_EQ(p[41], std::vector<int32_t>{5});
    EXPECT_EQ(p[255], std::vector<int32_t>{255 % 9});
    ASSERT_EQ(p[42].size(), 32u);
    EXPECT_EQ(p[42][8], 3);
    EXPECT_EQ(p[42][31], 7);
    const std::pair<int, size_t> lengths[] = {{10, 15}, {14, 14}, {21, 26}, {25, 21},
                                              {29, 10}, {30, 8},  {34, 18}};
    for (auto [code, n] : lengths) EXPECT_EQ(p[size_t(code)].size(), n) << code;
    EXPECT_EQ(p[21][7], 18);
    EXPECT_EQ(p[21][13], 20);
    EXPECT_EQ(p[29][2], 4);
}

// 40 and 41, met in the chooser on the way down from 42, have patterns of their own.
TEST(Skins, TheChoosersSkins40And41WearTheirOwnPatterns) {
    MyVonkPutta& c = startedGame();
    for (int32_t code : {40, 41}) {
        MyVonk s;
        // This goes through setSkin to the snake's own pattern, where the test above reads only
        // the table. For these two codes, code - 36 equals code % 9.
        c.setSkin(s, code);
        EXPECT_EQ(s.rbcs, std::vector<int32_t>{code - 36}) << code;
    }
}

TEST(Skins, SetSkinAppliesPatternEyesAndArrowTint) {
    MyVonkPutta& c = startedGame();
    struct Case {
        // `cv` is a colour index, the first of the pattern. `arrow` is that colour lightened, each
        // channel becoming 64 + 0.75 x channel, rounded: 0x80 gives 160 (0xA0), 0 gives 64 (0x40)
        // and 0xFF gives 255.
        int32_t code, cv, arrow, ec;
        double pma, swell;
    } cases[] = {
        {0, 0, 0xFFFFFF, 0xFFFFFF, 2.3, 0},    // white stays white
        {33, 12, 0x40A040, 0xFFFFFF, 2.3, 0},  // pattern starts with colour 12 (0x008000)
        {25, 21, 0x4040FF, 0xFF5609, 2.3, 0},  // orange eye whites
        {27, 25, 0x40D9FF, 0xFFFFFF, 4, 0.06}, // swollen head
        {5, 5, 0x668DFF, 0xFFFFFF, 2.3, 0},    // 0x3366FF: 64 + 0.75 x 0x66 = 140.5 rounds up to 0x8D
    };
    for (const Case& k : cases) {
        // A new snake for each case, so a field that setSkin failed to set could not pass on a
        // value left by the case before.
        MyVonk s;
        c.setSkin(s, k.code);
        EXPECT_EQ(s.rcv, k.code);
        EXPECT_EQ(s.cv, k.cv) << k.code;
        // `rbl` must stay in step with the pattern's length. For code 25 both `rbl` and `cv` are
        // 21, but one is a length and the other a colour.
        EXPECT_EQ(s.rbl, int32_t(c.rbcs_pre[size_t(k.code)].size()));
        EXPECT_EQ(s.arrow_color, k.arrow) << k.code;
        EXPECT_EQ(s.ec, k.ec);
        EXPECT_DOUBLE_EQ(s.pma, k.pma);
        EXPECT_DOUBLE_EQ(s.swell, k.swell);
        EXPECT_EQ(s.ppc, 0);
        EXPECT_DOUBLE_EQ(s.ppa, 1);
    }
    // The three arrays hold the red, green and blue bytes of the colours, by colour index; with 28
    // colours, 27 is the last.
    EXPECT_EQ(c.rrs[13], 0x80);
    EXPECT_EQ(c.ggs[23], 0xC8);
    EXPECT_EQ(c.bbs[27], 0x45);
}

TEST(Pictures, AMissingLibraryClipIsDrawnAsAStandIn) {
    MyVonkPutta& c = startedGame();
    // Counted first, because start-up may already have listed missing clips in the shared game.
    const size_t before = c.missing_clips.size();
    auto clip = c.libraryClip("NoSuchClipAnywhere");
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(clip->width(), 10);
    EXPECT_GT(clip->height(), 10);
    ASSERT_EQ(c.missing_clips.size(), before + 1);
    EXPECT_EQ(c.missing_clips.back(), "NoSuchClipAnywhere");
    auto t = c.prepareTextureFromClip(*clip, 0.5);
    // The width gains 2 before scaling, and both steps round up: a clip 101 wide gives 103, then
    // 51.5, so 52 pixels.
    EXPECT_EQ(t->bm->width(), int(std::ceil(std::ceil(clip->width() + 2) * 0.5)));
    // prepareTextureFromClip appended this picture and nothing places it here. Left in the queue,
    // it would break the count of pictures and the check that each is placed, should that test run
    // later.
    c.textures.pop_back(); // keep the shared game's queue as start-up left it
}

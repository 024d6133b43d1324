// Start-up: landscape sizes, the game scale, and the order of the build.
#include "support/game_fixture.h"

namespace {

// Boots a fresh game in each test and checks the state that start-up leaves behind: sizes, scale,
// build order, smoothing tables and control settings. Most tests let the harness run the whole
// start and then read fields of the game. The two build-order tests create the host themselves and
// call firstFrame, which makes the game object reachable but leaves it unbuilt, then drive the
// scene step by step. Their frame callback has to be set between firstFrame and the first tick, or
// an early frame would go unseen.
TEST(Startup, PortraitStartKeepsLandscapeSizes) {
    GameHarness g(480, 854);
    MyVonkPutta& c = g.start();
    EXPECT_EQ(c.screenWidth, 854);
    EXPECT_EQ(c.screenHeight, 480);
    EXPECT_EQ(c.viewPort.width, 854);
    EXPECT_EQ(c.viewPort.height, 480);
}

TEST(Startup, GameScaleFromStageHeight) {
    GameHarness g(1920, 960);
    MyVonkPutta& c = g.start();
    // The two scales are reciprocal here: 1 / 0.5 gives the starfield's 2.0.
    EXPECT_DOUBLE_EQ(c.force_game_scale, 0.5);
    EXPECT_DOUBLE_EQ(c.starfield->scaleX, 2.0);
    EXPECT_DOUBLE_EQ(c.starfield->alpha, 0.999);
}

TEST(Startup, NoFrameHandlerBeforeTheBuildEnds) {
    GameHarness g;
    g.host = std::make_unique<Vonk>(g.platform);
    g.host->firstFrame();
    MyVonkPutta& c = *g.host->main;
    EXPECT_FALSE(g.platform.sceneImpl.onFrame) << "oef is registered only at the end of rootCreated";
    // Starts false, so the test also fails if the callback is never run.
    bool builtWhenFirstFrameRan = false;
    c.external_oef = [&] { builtWhenFirstFrameRan = c.built_game; };
    g.platform.sceneImpl.tick();
    EXPECT_TRUE(c.built_game);
    EXPECT_TRUE(builtWhenFirstFrameRan);
    EXPECT_FALSE(g.host->loadscreen) << "ready removes the loading screen";
}

// Where the platform spreads the start over tasks, the build runs a piece a call, no frame runs
// before its end, and the game it builds is the one built at once: the same sheets, pixel for
// pixel, the pictures in the same places.
TEST(Startup, AGameBuiltAPieceAtATimeIsTheGameBuiltAtOnce) {
    GameHarness whole;
    MyVonkPutta& a = whole.start();

    GameHarness sliced;
    plat::Scene& scene = sliced.platform.sceneImpl;
    scene.slicesStart = true;
    sliced.host = std::make_unique<Vonk>(sliced.platform);
    sliced.host->firstFrame();
    MyVonkPutta& b = *sliced.host->main;
    bool ranEarly = false;
    // Accumulates with |=, so one early frame stays recorded even though later frames find the
    // game built.
    b.external_oef = [&] { ranEarly |= !b.built_game; };
    EXPECT_FALSE(scene.tick()) << "the root is delivered, no frame runs";
    ASSERT_TRUE(scene.onBuildSlice) << "the build is left to the platform";
    int pieces = 0;
    while (scene.onBuildSlice) {
        EXPECT_FALSE(b.built_game);
        EXPECT_FALSE(scene.tick()) << "no frame runs before the build is done (piece " << pieces << ")";
        // A copy, because the last piece empties scene.onBuildSlice, and a std::function must not
        // be destroyed while it is running.
        const std::function<bool(double)> slice = scene.onBuildSlice;
        const bool done = slice(0); // a piece a call
        ++pieces;
        // The call that returns true is also the one that clears the handler, which is what ends
        // this loop.
        EXPECT_EQ(done, !scene.onBuildSlice);
        ASSERT_LT(pieces, 1000) << "the build ends";
    }
    EXPECT_GT(pieces, 10) << "the menu's clips, each sheet and each later step are pieces of their own";
    EXPECT_TRUE(b.built_game);
    EXPECT_TRUE(scene.tick()) << "frames run once it is built";
    EXPECT_FALSE(ranEarly);
    b.finishPictures();

    // Fatal on a mismatch, since the loop indexes both lists by the first one's size.
    ASSERT_EQ(a.sprite_textures.size(), b.sprite_textures.size());
    for (size_t s = 0; s < a.sprite_textures.size(); ++s) {
        const std::shared_ptr<const plat::Bitmap> pa = plat::heldPixels(*a.sprite_textures[s]),
                                                  pb = plat::heldPixels(*b.sprite_textures[s]);
        ASSERT_TRUE(pa && pb) << "sheet " << s;
        EXPECT_TRUE(pa->pixels == pb->pixels) << "sheet " << s;
    }
    ASSERT_EQ(a.textures.size(), b.textures.size());
    for (size_t i = 0; i < a.textures.size(); ++i) {
        EXPECT_EQ(a.textures[i]->sheet, b.textures[i]->sheet) << i;
        EXPECT_EQ(a.textures[i]->r.x, b.textures[i]->r.x) << i;
        EXPECT_EQ(a.textures[i]->r.y, b.textures[i]->r.y) << i;
        EXPECT_EQ(a.textures[i]->r.width, b.textures[i]->r.width) << i;
    }
}

TEST(Startup, SmoothingTablesFallAlongAHalfCosine) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    ASSERT_EQ(c.lfas.size(), 128u);
    ASSERT_EQ(c.rfas.size(), 42u);
    ASSERT_EQ(c.hfas.size(), 92u);
    EXPECT_DOUBLE_EQ(c.lfas.front(), 1.0);
    EXPECT_NEAR(c.lfas.back(), 0.0, 1e-15);
    // The table runs backwards: entry 91 - 45 = 46 holds step 45, about 0.491. A rising table
    // would have about 0.509 there.
    EXPECT_NEAR(c.hfas[91 - 45], 0.5 * (1 - std::cos(M_PI * 45 / 91)), 1e-15);
}

TEST(Startup, StoredControlSettings) {
    struct Case {
        const char* mode;
        const char* flipped;
        int wantMode;
        bool wantFlipped;
    };
    // A mode counts only as canonical number text from 1 to 3; everything else falls back to 2.
    // "1.5" gives 1, while "1.50" is refused as text and gives 2. Flipped needs exactly "yes", so
    // case or a trailing space makes it false.
    const Case cases[] = {
        {"1", "yes", 1, true},
        {"3", "Yes", 3, false},
        {"4", "", 2, false},
        {"0", "no", 2, false},
        {"2x", "yes ", 2, false},
        {"02", "YES", 2, false},
        // Fractions between 1 and 3 are numbers too, turned into the scheme toward zero.
        {"1.5", "", 1, false},
        {"2.75", "", 2, false},
        {"3.5", "", 2, false},
        {"0.5", "", 2, false},
        {"1.50", "", 2, false},
        {"-1", "", 2, false},
    };
    for (const Case& k : cases) {
        GameHarness g;
        // Filled before start, because the settings are read while the game is being built.
        g.platform.devices["QuorlSnake"] = {{"control_mode", k.mode}, {"flipped_controls", k.flipped}};
        MyVonkPutta& c = g.start();
        EXPECT_EQ(int(c.control_mode), k.wantMode) << k.mode;
        EXPECT_EQ(c.flipped_controls, k.wantFlipped) << k.flipped;
    }
}

} // namespace

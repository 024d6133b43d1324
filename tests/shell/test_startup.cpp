// Start-up: landscape sizes, the game scale, and the order of the build.
#include "support/game_fixture.h"

namespace {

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
    bool builtWhenFirstFrameRan = false;
    c.external_oef = [&] { builtWhenFirstFrameRan = c.built_game; };
    g.platform.sceneImpl.tick();
    EXPECT_TRUE(c.built_game);
    EXPECT_TRUE(builtWhenFirstFrameRan);
    EXPECT_FALSE(g.host->loadscreen) << "ready removes the loading screen";
}

TEST(Startup, SmoothingTablesFallAlongAHalfCosine) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    ASSERT_EQ(c.lfas.size(), 128u);
    ASSERT_EQ(c.rfas.size(), 42u);
    ASSERT_EQ(c.hfas.size(), 92u);
    EXPECT_DOUBLE_EQ(c.lfas.front(), 1.0);
    EXPECT_NEAR(c.lfas.back(), 0.0, 1e-15);
    EXPECT_NEAR(c.hfas[91 - 45], 0.5 * (1 - std::cos(M_PI * 45 / 91)), 1e-15);
}

TEST(Startup, StoredControlSettings) {
    struct Case {
        const char* mode;
        const char* flipped;
        int wantMode;
        bool wantFlipped;
    };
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
        g.platform.devices["QuorlSnake"] = {{"control_mode", k.mode}, {"flipped_controls", k.flipped}};
        MyVonkPutta& c = g.start();
        EXPECT_EQ(int(c.control_mode), k.wantMode) << k.mode;
        EXPECT_EQ(c.flipped_controls, k.wantFlipped) << k.flipped;
    }
}

} // namespace

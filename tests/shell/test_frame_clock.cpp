// The frame clock: step clamps, whole-tick counts, the clock going back, pauses.
#include "platform/sdl/frame_pacer.h"
#include "support/game_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

struct ClockCase {
    const char* what;
    double gapMs;
    bool inGame;
    double vfr;
};

class FrameClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FrameClock, StepIsClamped) {
    const ClockCase& k = GetParam();
    GameHarness g;
    MyVonkPutta& c = g.start();
    c.single_player = k.inGame;
    c.ltm = g.stage().clockMs;
    g.stage().clockMs += k.gapMs;
    c.oef();
    EXPECT_NEAR(c.ctm - c.ltm, 0, 1e-9) << k.what;
    // vfr is spent at the end of the frame; recompute from the clock rules.
    double expect = k.vfr;
    g.stage().clockMs += k.gapMs;
    double before = c.fr;
    c.oef();
    EXPECT_NEAR(c.fr - before, expect, 1e-9) << k.what;
}

INSTANTIATE_TEST_SUITE_P(Clamps, FrameClock,
                         ::testing::Values(ClockCase{"1 ms apart", 1, false, 1.56},
                                           ClockCase{"1 ms apart in a game", 1, true, 2.028},
                                           ClockCase{"40 ms gives exactly 5", 40, false, 5},
                                           ClockCase{"100 ms is clamped to 5", 100, false, 5},
                                           ClockCase{"100 ms in a game", 100, true, 6.5},
                                           ClockCase{"60 Hz", 1000.0 / 60, false, 1000.0 / 60 / 8},
                                           ClockCase{"clock back a second", -1000, false, 1.56}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FrameClockTicks, WholeTickCounts) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    // fr 9.9 with a step of 2.2 crosses 10, 11, 12: three whole ticks.
    c.fr = 9.9;
    c.ltm = g.stage().clockMs;
    g.stage().clockMs += 2.2 * 8;
    c.oef();
    EXPECT_NEAR(c.fr, 12.1, 1e-9);
    EXPECT_EQ(c.lfr, 9.9);
    // The step is spent when redraw runs, so read the tick count back from fr and lfr.
    EXPECT_EQ(int(std::floor(c.fr)) - int(std::floor(c.lfr)), 3);
    c.fr = 10;
    c.ltm = g.stage().clockMs;
    g.stage().clockMs += 1;
    c.oef();
    EXPECT_EQ(int(std::floor(c.fr)) - int(std::floor(c.lfr)), 1);
}

TEST(FrameClockTicks, ClockSteppingBackKeepsPreviousTime) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    g.frames(3);
    double t = g.stage().clockMs;
    g.stage().clockMs = t - 1000;
    c.oef();
    EXPECT_EQ(c.ltm, t);
    EXPECT_EQ(c.ctm, t);
    // The next frame measures from the kept time: 40 ms past it gives 5 ticks.
    g.stage().clockMs = t + 40;
    double before = c.fr;
    c.oef();
    EXPECT_NEAR(c.fr - before, 5, 1e-9);
}

TEST(FrameClockPause, PausedFrameRunsOnlyTheFirstSteps) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    g.frames(10);
    c.onStageDeactivate();
    EXPECT_TRUE(c.rendering_paused);
    EXPECT_FALSE(g.platform.sceneImpl.running);
    // A frame that arrives anyway still runs the clock and the store write but nothing after.
    int redraws = 0;
    c.external_oef = [&] { ++redraws; };
    c.setSo("best_score", "12");
    g.stage().clockMs += 1500;
    c.oef();
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(c.sso_lsmtm, -1) << "the delayed write runs before the pause check";
    c.onStageActive();
    EXPECT_TRUE(g.platform.sceneImpl.running);
    g.frames(1);
    EXPECT_EQ(redraws, 1);
}

TEST(FrameOrder, WhileTheSkinChooserIsOpenSnakesStayButFoodGrows) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    c.startOfflineGame();
    g.frames(5);
    ASSERT_TRUE(c.snake);
    Mydtem& f = c.newFood(c.snake->xx + 300, c.snake->yy, 8, false, 0);
    g.frames(1);
    ASSERT_GT(f.fr, 0) << "a new pellet grows in";
    const double fr = f.fr, x = c.snake->xx, y = c.snake->yy, ticks = c.fr;

    c.choosing_skin = true;
    g.frames(3);
    EXPECT_EQ(c.snake->xx, x) << "no motion step";
    EXPECT_EQ(c.snake->yy, y);
    EXPECT_GT(f.fr, fr) << "the food step still runs";
    EXPECT_GT(c.fr, ticks) << "and so does the clock";

    c.choosing_skin = false;
    g.frames(1);
    EXPECT_NE(c.snake->xx, x) << "the snake moves again";
}

// The player's name label stays for 500 ticks, then fades by 0.001 a tick.
TEST(FrameOrder, NameLabelFadesAfter500Ticks) {
    struct Case {
        int32_t fnfr; // before a frame of three whole ticks
        bool fades;
    } cases[] = {{497, false}, {498, true}};
    for (const Case& k : cases) {
        GameHarness g;
        MyVonkPutta& c = g.start();
        c.startOfflineGame();
        g.frames(5);
        ASSERT_TRUE(c.snake);
        c.snake->na = 1;
        c.snake->fnfr = k.fnfr;
        c.fr = 0.5; // 16 ms in a game is 2.6 ticks: 0.5 -> 3.1 crosses three
        g.frames(1);
        EXPECT_EQ(c.snake->fnfr, k.fnfr + 3);
        if (k.fades)
            EXPECT_DOUBLE_EQ(c.snake->na, 1 - 0.001 * 2.6);
        else
            EXPECT_EQ(c.snake->na, 1);
    }
}

} // namespace

// ---- desktop frame pacing -----------------------------------------------------------------------
// A frame counts at least 12.5 ms of game time, so the desktop paces its frames to the display.

namespace {

TEST(FramePacing, OneFrameARefreshOrMoreWhereARefreshIsShorterThanAFrameCounts) {
    struct Case {
        int hz;
        int swapInterval;
        double frameMs;
    } const cases[] = {
        {60, 1, 1000.0 / 60},   {0, 1, 1000.0 / 60},    {-1, 1, 1000.0 / 60},   {75, 1, 1000.0 / 75},
        {30, 1, 1000.0 / 30},   {144, 2, 2000.0 / 144}, {120, 2, 2000.0 / 120}, {165, 3, 3000.0 / 165},
        {240, 3, 3000.0 / 240}, {360, 5, 5000.0 / 360},
    };
    for (const Case& k : cases) {
        const plat::FramePacing p = plat::framePacingFor(k.hz);
        EXPECT_EQ(p.swapInterval, k.swapInterval) << k.hz << " Hz";
        EXPECT_NEAR(p.frameMs, k.frameMs, 1e-9) << k.hz << " Hz";
        EXPECT_GE(p.frameMs, plat::kShortestFrameMs) << k.hz << " Hz";
    }
}

// The desktop loop on a simulated display, with the game's own clock: each turn waits as the
// pacer says, runs a frame that takes `workMs`, then presents; a swap that waits for the display
// returns at the next refresh `swapInterval` refreshes after the last. Returns the game time the
// frames counted over `wallMs` of wall time, as a share of it. Unpaced is the loop as it was: a
// swap every refresh and no sleep.
double gameTimePerWallTime(int refreshHz, bool swapWaits, double workMs, bool pace, double wallMs = 10000) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    const plat::FramePacing p = plat::framePacingFor(refreshHz);
    plat::FramePacer pacer(swapWaits ? p.frameMs * 0.9 : p.frameMs);
    const double refreshMs = 1000.0 / (refreshHz > 0 ? refreshHz : 60);
    double now = 0, lastPresent = 0, lastFrame = 0;
    const double fr0 = c.fr;
    c.ltm = g.stage().clockMs;
    bool first = true;
    while (now < wallMs) {
        if (pace) {
            now += pacer.waitMs(now);
            pacer.frameStarted(now);
        }
        if (!first) g.platform.frame(now - lastFrame); // the clock moves on by the gap, then a frame
        first = false;
        lastFrame = now;
        now += workMs;
        if (swapWaits) {
            now = std::max(now, lastPresent + (pace ? p.swapInterval : 1) * refreshMs);
            now = std::ceil(now / refreshMs - 1e-9) * refreshMs;
            lastPresent = now;
        }
    }
    return (c.fr - fr0) * 8 / lastFrame;
}

TEST(FramePacing, TheGamePlaysAtTheSameSpeedOnEveryDisplay) {
    struct Case {
        const char* what;
        int hz;
        bool swapWaits;
        double workMs;
    } const cases[] = {
        {"60 Hz, synchronised", 60, true, 4},     {"144 Hz, synchronised", 144, true, 4},
        {"240 Hz, synchronised", 240, true, 2},   {"unsynchronised, rate unknown", 0, false, 3},
        {"unsynchronised 144 Hz", 144, false, 3}, {"a swap that claims to wait but does not", 60, false, 1},
        {"a busy frame of 15 ms", 60, false, 15},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(gameTimePerWallTime(k.hz, k.swapWaits, k.workMs, true), 1.0, 0.01) << k.what;
    }
    // Unpaced, the same displays play too fast: what the pacing is for.
    EXPECT_GT(gameTimePerWallTime(0, false, 3, false), 3.5) << "unsynchronised";
    EXPECT_GT(gameTimePerWallTime(144, true, 4, false), 1.7) << "144 Hz";
}

TEST(FramePacing, ALateFrameBringsNoBurstOfShortOnes) {
    plat::FramePacer pacer(1000.0 / 60);
    double now = 0;
    pacer.frameStarted(now);
    now += pacer.waitMs(now + 2) + 2;
    EXPECT_NEAR(now, 1000.0 / 60, 1e-9) << "a quick frame waits out the rest of its time";
    pacer.frameStarted(now);
    const double late = now + 1000.0 / 60 + 6; // started 6 ms late
    pacer.frameStarted(late);
    EXPECT_NEAR(pacer.waitMs(late), plat::kShortestFrameMs, 1e-9)
        << "the next comes sooner, but not sooner than 12.5 ms";
    const double busy = late + 12.5 + 100; // the game stalled for 100 ms
    pacer.frameStarted(busy);
    EXPECT_NEAR(pacer.waitMs(busy), 1000.0 / 60, 1e-9) << "after a stall the count starts afresh";
}

TEST(FramePacing, AFrameNotShownKeepsTheDisplaysRateWithoutASwapToWaitFor) {
    // Where the swap waits, the pacer keeps a little under the display's frame; a still screen
    // is not swapped, so the loop holds the next frame back to the display's whole frame itself.
    const double refreshMs = 1000.0 / 60;
    plat::FramePacer pacer(refreshMs * 0.9);
    double now = 0;
    for (int frame = 0; frame <= 60; ++frame) {
        now += pacer.waitMs(now);
        pacer.frameStarted(now);
        now += 1; // the frame's work, nothing drawn
        pacer.holdNext(refreshMs);
    }
    EXPECT_NEAR(now - 1, 1000, 1e-6) << "the 61st frame starts after a second: 60 a second, not 66";
    pacer.holdNext(5);
    EXPECT_NEAR(pacer.waitMs(now), refreshMs - 1, 1e-9) << "a shorter hold brings no frame sooner";
}

} // namespace

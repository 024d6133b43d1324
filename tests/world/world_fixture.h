// The world alone (no host, scene, canvas or art) on a stage that is a clock and a random
// source, and small builders for hand-made snakes and pellets.
#pragma once

#include "base/random.h"
#include "support/world_builders.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

// A stage that tells the time and draws random numbers, fixed by a seed.
struct WorldStage : plat::Stage {
    double clockMs = 1000.0;
    Random rng{7};
    double nowMs() override { return clockMs; }
    double random() override { return rng.next(); }
};

// The world alone: it answers none of its calls to the presenting side.
struct TestWorld : World {};

// The world and its frames: the world's part of the frame driver (the clock, the fades, the
// game's steps), without a drawing.
struct WorldAlone {
    WorldStage stage;
    TestWorld world;
    WorldAlone() {
        world.stg = &stage;
        world.ltm = stage.clockMs;
        world.buildAngleTables();
        world.buildLookupTables();
        world.buildSmoothingTables();
        // Invented names to hand out, as the start-up reads them from the name list.
        for (int k = 0; k < 1200; ++k) world.fake_names.push_back("Name " + std::to_string(k));
        world.buildLeaderboardEntries();
    }
    void frames(int n, double ms = 16.0) {
        World& w = world;
        for (int i = 0; i < n; ++i) {
            stage.clockMs += ms;
            if (w.ccfr != 8) w.ccfr += 1;
            w.advanceClock();
            w.stepFadeIntoGame();
            w.stepFadeToMenu();
            w.stepGame();
            w.vfr = 0;
            w.vfrb = 0;
        }
    }
};

struct WorldGame : WorldBuilders<TestWorld> {
    WorldAlone g;
    WorldGame() { c = &g.world; }
};

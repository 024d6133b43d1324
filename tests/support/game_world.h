// A started whole game on the headless platform (host, scene, art), with the builders of hand-made
// snakes: for the tests of what the drawing and the input make of the world.
#pragma once

#include "support/game_fixture.h"
#include "support/world_builders.h"

#include <cmath>
#include <vector>

struct GameWorld : WorldBuilders<MyVonkPutta> {
    GameHarness g;
    void SetUp() override { c = &g.start(); }
};

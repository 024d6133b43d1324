// A whole game on the headless platform: host, controller and scene, with a fixed clock and seed.
#pragma once

#include "platform/headless/headless.h"
#include "shell/vonk.h"

#include <gtest/gtest.h>
#include <memory>

struct GameHarness {
    explicit GameHarness(int w = 854, int h = 480, uint64_t seed = 7) : platform(w, h, seed) {}

    plat::HeadlessPlatform platform;
    std::unique_ptr<Vonk> host;
    MyVonkPutta* c = nullptr;

    // Host's first frame and the scene's root; no game frame has run yet. The pictures drawn
    // after the first frame are all drawn too.
    MyVonkPutta& start() {
        host = std::make_unique<Vonk>(platform);
        host->firstFrame();
        c = host->main.get();
        platform.sceneImpl.tick(); // delivers the root (and runs a first frame)
        c->finishPictures();
        return *c;
    }
    // Runs n frames, `ms` apart.
    void frames(int n, double ms = 16.0) {
        for (int i = 0; i < n; ++i) platform.frame(ms);
    }
    plat::HeadlessStage& stage() { return platform.stageImpl; }
};

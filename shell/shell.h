// Shell fields of the controller: start-up, frame clock, settings store.
#pragma once

#include "base/num.h"
#include "platform/platform.h"
#include "platform/store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Vonk;

struct ShellState {
    // Start-up
    Vonk* root_mc = nullptr; // the host
    int32_t screenWidth = 0,
            screenHeight = 0; // the display held in landscape: larger and smaller side, pixels
    struct {
        int x = 0, y = 0, width = 0, height = 0; // pixels
    } viewPort;                                  // the whole display (0, 0, screenWidth, screenHeight)
    bool rendering_paused = false;               // the app is in the background: no frames run

    // Host hooks
    std::function<void()> external_oef = [] {}; // the host's own per-frame hook, last of each frame

    // Settings store
    std::unique_ptr<plat::KeyValueStore> sso; // "QuorlSnake", null when it could not be opened
    double sso_lsmtm = -1;                    // stage clock of the first unwritten change, ms; -1 when none
};

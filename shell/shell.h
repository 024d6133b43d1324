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
    Vonk* root_mc = nullptr;                   // the host
    int32_t screenWidth = 0, screenHeight = 0; // landscape: larger and smaller side
    struct {
        int x = 0, y = 0, width = 0, height = 0;
    } viewPort;
    bool rendering_paused = false;

    // Host hooks
    std::function<void()> external_oef = [] {};

    // Settings store
    std::unique_ptr<plat::KeyValueStore> sso; // "QuorlSnake", null when it could not be opened
    double sso_lsmtm = -1;                    // time of the first unwritten change, -1 when none
};

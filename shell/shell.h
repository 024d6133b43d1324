// Shell fields of the controller: start-up, frame clock, settings store.
#pragma once

#include "platform/platform.h"
#include "platform/store.h"
#include "base/num.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Vonk;

struct ShellState {
    // Start-up
    plat::Platform* platform = nullptr; // non-owning: the host owns the platform
    plat::Stage* stg = nullptr;         // the platform stage
    Vonk* root_mc = nullptr;            // the host
    int32_t screenWidth = 0, screenHeight = 0; // landscape: larger and smaller side
    struct { int x = 0, y = 0, width = 0, height = 0; } viewPort;
    double force_game_scale = 1;        // 480 / stage height at root creation
    bool is_mac = false;                // desktop test runtime: touches doubled, no activation
    bool rendering_paused = false;
    bool built_game = false;
    std::vector<std::string> fake_names;

    // Smoothing tables
    std::vector<double> lfas, rfas, hfas;
    int32_t lfc = 128, rfc = 42, hfc = 92;

    // Host hooks
    std::function<void()> ready = [] {};
    std::function<void()> external_oef = [] {};
    std::function<void()> showAd = [] {};

    // Frame clock
    double ctm = kNaN;   // wall-clock time of this frame, ms
    double ltm = kNaN;   // previous frame, ms
    double vfr = 0;      // ticks of 8 ms in this frame
    double fr = 0, lfr = 0;
    int32_t vfrb = 0;    // whole ticks completed this frame
    double fr2 = 0, lfr2 = 0;
    int32_t vfrb2 = 0;   // whole half ticks completed this frame
    double ccfr = 0;     // frames run, up to 8

    // Settings store
    std::unique_ptr<plat::KeyValueStore> sso; // "QuorlSnake", null when it could not be opened
    double sso_lsmtm = -1; // time of the first unwritten change, -1 when none
};

// Input fields of the controller: touch steering, boost, fingers, buttons.
#pragma once

#include "shell/num.h"

#include <cstdint>

struct InputState {
    int32_t control_mode = 2; // 1 finger, 2 arrow, 3 joystick
    bool flipped_controls = false;
    double xm = 0, ym = 0;    // steering target, centred screen units
    double lsxm = kNaN, lsym = kNaN; // target last applied to the steering
    double twang = kNaN;      // arrow-scheme heading
    double jsx = 0, jsy = 0;  // joystick centre
};

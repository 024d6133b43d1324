// Input fields of the controller: touch steering, boost, fingers, buttons.
#pragma once

#include <cstdint>

struct InputState {
    int32_t control_mode = 2; // 1 finger, 2 arrow, 3 joystick
    bool flipped_controls = false;
};

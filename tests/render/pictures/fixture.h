// A started game on the headless platform, shared by the picture tests (start-up draws every
// picture once, which is the slow part).
#pragma once

#include "support/game_fixture.h"

#include <cstdint>

// The game's controller after start-up on an 854 x 480 stage.
MyVonkPutta& startedGame();

// A pixel of a packed picture, straight ARGB, read from its sheet.
uint32_t sheetPixel(const MyVonkPutta& c, const PreparedTexture& t, int x, int y);

inline int alphaOf(uint32_t argb) {
    return int(argb >> 24);
}
inline int redOf(uint32_t argb) {
    return int((argb >> 16) & 0xFF);
}
inline int greenOf(uint32_t argb) {
    return int((argb >> 8) & 0xFF);
}
inline int blueOf(uint32_t argb) {
    return int(argb & 0xFF);
}

// The world's fixed numbers: the angle constants of its lookup tables and the pellets' picture
// sets. World inherits them (`WorldState::pi2` and `pi2` inside the rules read the same).
#pragma once

#include <cstdint>

struct WorldConstants {
    static constexpr double pih = 1.5707963267949;       // pi / 2
    static constexpr double pi2 = 6.28318530717959;      // 2 pi
    static constexpr double pm2 = 10430.3783504705;      // angle to table index, 65536 / 2 pi
    static constexpr double plm = 0.0000958737992428526; // table index to angle, 2 pi / 65536
    static constexpr int32_t food_colour_sets = 28;      // pellet colours drawn (one picture set each)
    static constexpr int32_t food_size_classes = 1;      // pellet pictures per colour
};

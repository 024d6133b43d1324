// A food pellet: a record of the world's food pool (world/world.h says who owns it), and the
// drawn scale of its picture.
#pragma once

#include "base/num.h"
#include "base/pool.h"

#include <cstdint>

struct MyVonk;
struct MyVonktems;

// A food pellet.
struct Mydtem {
    double xx = kNaN, yy = kNaN;            // position, world units
    double rx = kNaN, ry = kNaN;            // drawn position (differs while flying into a mouth)
    int32_t sx = 0, sy = 0;                 // food cell indexes: position / sector_size, truncated
    MyVonktems* food_batch = nullptr;       // non-owning: batches live as long as the controller
    double rsp = kNaN;                      // growth speed: 1 seeded, 2 dropped by a snake
    int32_t cv = 0, cv2 = 0;                // colour index; size picture index
    double sz = kNaN;                       // size, 2..16.5 seeded, 3..4 boost droppings, 16 remains
    double rad = kNaN, lrrad = kNaN;        // drawn size factor; its value when eaten
    double fr = kNaN;                       // grow-in progress, 0..1
    bool eaten = false;                     // a snake ate it: it flies into the mouth
    Handle<MyVonk> eaten_by;                // the eater it flies into; gone once the eater is released
    bool targeted = false;                  // a computer snake chose it as its target
    double eaten_fr = kNaN;                 // progress of the flight into the mouth, 0..1
    int32_t grid_cell = -1, grid_slot = -1; // its place in the room's food grid, -1 outside it
};

// The drawn scale of a pellet's picture: by its size, times its drawn size factor `rad` while it
// grows in or flies into a mouth (1 once grown).
inline double pelletScale(const Mydtem& f, double rad = 1) {
    return rad * 1.35 * (f.sz / 16 + 0.2);
}

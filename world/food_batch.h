// The drawing of one food cell: a record of the world's batch pool, filled by the drawing side.
#pragma once

#include "platform/display.h"

#include <cstdint>

// One quad batch drawing the grown food of one cell.
struct MyVonktems {
    plat::QuadBatchPtr batch;                 // the drawing, placed at (xx, yy)
    int32_t xx = 0, yy = 0, xx2 = 0, yy2 = 0; // the cell, world units
    int32_t sx = 0, sy = 0;                   // cell indexes
    int32_t count = 0;                        // pellets it draws
    bool regenerating = false;                // a pellet left: rebuild before the next drawing
    bool shown = false;                       // visible: the cell overlaps the view
    bool used = false;                        // assigned to a cell
};

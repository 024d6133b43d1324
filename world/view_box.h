// What a player's screen shows of the world, as the world and the room are told it.
#pragma once

#include "base/num.h"

// What a player's screen shows of the world: a box in world units, bounds inclusive. The
// room leaves or places computer snakes only outside every player's box, and the wire sends
// each player what lies in its own. A box with a NaN bound holds nothing.
struct ViewBox {
    double x1 = kNaN, y1 = kNaN, x2 = kNaN, y2 = kNaN;

    bool contains(double x, double y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
    // The box around a centre, `half_w` and `half_h` world units each side.
    static ViewBox around(double x, double y, double half_w, double half_h) {
        return {x - half_w, y - half_h, x + half_w, y + half_h};
    }
};

// What the offline player's screen shows: the world point at its centre, and half its width
// and height, world units. The screen passes it in after each drawing.
struct PlayerView {
    double x = 0, y = 0;   // centre
    double hx = 0, hy = 0; // half the width and the height
};

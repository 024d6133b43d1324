// A snake's body point and the stack of free points kept for reuse: records of the world's
// point pool (world/world.h says who owns them).
#pragma once

#include "base/num.h"

#include <cstdint>
#include <vector>

// One body point of a snake.
struct MyvonkDari {
    double xx = kNaN, yy = kNaN;   // position, world units
    double fx = 0, fy = 0;         // drawing offset: sum of the live easing entries
    int32_t eiu = 0;               // live easing entries
    std::vector<double> exs, eys;  // displacement of each easing entry
    std::vector<double> efs;       // progress of each entry, half ticks 0..92
    std::vector<double> ems;       // speed mode: 2 advances by vfrb2, anything else by vfrb
    double ebx = kNaN, eby = kNaN; // vector from the previous newest point when this one was added
    double da = 0;                 // time spent dying, 0..1
    bool dying = false;            // no longer part of the live body
};

// Stack of free body points for reuse, last in first out; its array never shrinks. The points
// are records of the point pool that the rules keep aside (a body's expired tail points).
struct MyVonkMarDone {
    int32_t len = 0;             // slots in os
    int32_t end_pos = 0;         // free points held, in slots 0..end_pos-1
    std::vector<MyvonkDari*> os; // the slots; the ones at end_pos and above are empty

    void add(MyvonkDari* p) {
        if (end_pos == len) {
            os.push_back(p);
            ++len;
        } else {
            os[size_t(end_pos)] = p;
        }
        ++end_pos;
    }
    MyvonkDari* get() {
        if (end_pos < 1) return nullptr;
        --end_pos;
        MyvonkDari* p = os[size_t(end_pos)];
        os[size_t(end_pos)] = nullptr;
        return p;
    }
};

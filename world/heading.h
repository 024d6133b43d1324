// Headings: the shorter turn between two, and a wish brought into one turn.
#pragma once

#include "world/constants.h"

#include <cmath>

// Shortest turn from heading `from` to heading `to`, in (-pi, pi].
inline double shortestTurn(double from, double to) {
    double v = std::fmod(to - from, WorldConstants::pi2);
    if (v < 0) v += WorldConstants::pi2;
    if (v > WorldConstants::pi2 / 2) v -= WorldConstants::pi2;
    return v;
}

// A wanted heading brought into [0, 2pi).
inline double wrapHeading(double a) {
    a = std::fmod(a, WorldConstants::pi2);
    if (a < 0) a += WorldConstants::pi2;
    if (a >= WorldConstants::pi2) a = 0;
    return a;
}

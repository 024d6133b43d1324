// The segment test of the collision sweep (world/collision.cpp).
#pragma once

// Whether the segment t1-t3 crosses the segment p0-p1: the intersection of the two lines lies
// within both segments on each axis, bounds included; parallel lines never cross.
bool sweepCrossesSegment(double t1x, double t1y, double t3x, double t3y, double p0x, double p0y, double p1x,
                         double p1y);

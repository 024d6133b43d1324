// The smoothing rings of a snake's drawn length and links (world/motion.cpp).
#pragma once

#include <cstdint>
#include <vector>

// A smoothing ring spreads a jump over the coming frames: feeding it takes `delta` off the
// slots ahead of `pos`, weighted by the easing table, and restarts the count of slots to play.
void feedRing(std::vector<double>& ring, int32_t pos, int32_t& togo, double& value, double delta,
              const std::vector<double>& easing);

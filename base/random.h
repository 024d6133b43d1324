// The game's one uniform random source: a small, fast generator that a seed fixes,
// so tests and replays see the same numbers.
#pragma once

#include <cstdint>

class Random {
  public:
    explicit Random(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    double next(); // uniform in [0, 1)

  private:
    uint64_t s_[4];
};

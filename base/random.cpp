/*
 * Spreads one 64-bit seed over four state words, then steps them with shifts, xors and rotations,
 * so an equal seed replays an equal sequence.
 */
#include "base/random.h"

namespace {
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t rotl(uint64_t v, int k) {
    return (v << k) | (v >> (64 - k));
}
} // namespace

void Random::reseed(uint64_t seed) {
    // `seed` is passed by reference and moves on each turn, so the four words differ, even for
    // seed 0; an all-zero state would yield zeros for ever.
    for (auto& s : s_) s = splitmix64(seed);
}

double Random::next() {
    // xoshiro256**, top 53 bits as a double in [0, 1).
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return double(result >> 11) * (1.0 / 9007199254740992.0);
}

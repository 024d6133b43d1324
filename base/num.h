// Number helpers shared by every subsystem.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Double to 32-bit int as the game's rules assume: truncate toward zero, wrap modulo 2^32,
// NaN and infinities give 0. A plain cast of an out-of-range double is undefined behaviour.
inline int32_t toInt32(double v) {
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(v);
    if (t >= -2147483648.0 && t <= 2147483647.0) return int32_t(t);
    double m = std::fmod(t, 4294967296.0); // exact for doubles; sign of t
    if (m < 0) m += 4294967296.0;
    uint32_t u = uint32_t(m);
    return int32_t(u); // two's complement wrap (defined since C++20, and on every compiler we use)
}

// Table index of an angle: angle * 65536 / 2pi, truncated to int32, masked to 16 bits.
inline int angleIndex(double ang, double pm2) {
    return toInt32(ang * pm2) & 0xFFFF;
}

// The canonical decimal text of a number: shortest form that reads back as the same double,
// integers without a fraction, no leading zeros or spaces, no exponent for ordinary magnitudes.
std::string canonicalNumberText(double v);

// True when `text` is exactly the canonical text of some number; then *out holds the number.
bool parseCanonicalNumber(const std::string& text, double* out);

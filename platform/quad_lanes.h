// Four lanes at a time for building the vertices of quad batches: the lane types (vector
// extensions where the compiler has them, plain arrays otherwise), the premultiplied colour bytes
// of a tint and opacity, and the turn of a quad (cos, sin, -sin, cos) from a polynomial.
// Private to platform/quad_batch.cpp: everything here has internal linkage.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace plat {
namespace {

#if defined(__GNUC__)
#define QS_NOINLINE __attribute__((noinline))
#else
#define QS_NOINLINE
#endif

// Four floats and four doubles at a time. GCC and Clang give these to the vector unit (SSE2, NEON,
// wasm SIMD) or split them; other compilers get the same arithmetic lane by lane (as does a build
// with QS_PLAIN_VECTORS, to test it).
#if defined(__GNUC__) && !defined(QS_PLAIN_VECTORS)
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));
template <int A, int B, int C, int D> inline F4 shuffle(F4 v) {
    return __builtin_shufflevector(v, v, A, B, C, D);
}
// Lanes 0 to 3 from a, 4 to 7 from b.
template <int A, int B, int C, int D> inline F4 shuffle2(F4 a, F4 b) {
    return __builtin_shufflevector(a, b, A, B, C, D);
}
inline F4 toFloats(const D4& v) {
    return __builtin_convertvector(v, F4);
}
typedef double D2 __attribute__((vector_size(16)));
typedef int32_t I2 __attribute__((vector_size(8)));
typedef int16_t H8 __attribute__((vector_size(16)));
typedef uint8_t B16 __attribute__((vector_size(16)));
typedef uint64_t Q2 __attribute__((vector_size(16)));
#define QS_VECTORS 1

// Two doubles truncated to int32, side by side in 64 bits (the first in the low half).
inline uint64_t truncated(D2 v) {
    const I2 q = __builtin_convertvector(v, I2);
    uint64_t out;
    std::memcpy(&out, &q, sizeof out);
    return out;
}

// The colour bytes of 0xRRGGBB and alpha in (0, 1): r, g, b and 255 times alpha, rounded half up
// (see premultiply), in the byte order of a vertex. The bytes go to doubles by way of floats (both
// exact); the four truncated products come back as r | g << 32 and b << 16 | a << 48, which one
// shift by 24 and an or bring together.
inline uint32_t premultiplyBytes(uint32_t rgb, double alpha) {
    const B16 bytes = B16(I4{int32_t(rgb | 0xFF000000u), 0, 0, 0}), zb = {};
    const H8 halves =
        H8(__builtin_shufflevector(bytes, zb, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    const I4 words = I4(__builtin_shufflevector(halves, H8{}, 0, 8, 1, 9, 2, 10, 3, 11)); // b, g, r, 255
    const F4 rgba = __builtin_convertvector(__builtin_shufflevector(words, words, 2, 1, 0, 3), F4);
    const D4 t = __builtin_convertvector(rgba, D4) * alpha + 0.49999999999999994;
    const D2 rg = {t[0], t[1]}, ba = {t[2], t[3]};
    const uint64_t x = truncated(rg) | truncated(ba) << 16;
    return uint32_t(x | x >> 24);
}
#else
struct F4 {
    float e[4];
    float operator[](int i) const { return e[i]; }
    friend F4 operator+(F4 a, F4 b) {
        return {{a.e[0] + b.e[0], a.e[1] + b.e[1], a.e[2] + b.e[2], a.e[3] + b.e[3]}};
    }
    friend F4 operator*(F4 a, F4 b) {
        return {{a.e[0] * b.e[0], a.e[1] * b.e[1], a.e[2] * b.e[2], a.e[3] * b.e[3]}};
    }
};
struct D4 {
    double e[4];
    friend D4 operator-(D4 a, D4 b) {
        return {{a.e[0] - b.e[0], a.e[1] - b.e[1], a.e[2] - b.e[2], a.e[3] - b.e[3]}};
    }
    friend D4 operator*(D4 a, D4 b) {
        return {{a.e[0] * b.e[0], a.e[1] * b.e[1], a.e[2] * b.e[2], a.e[3] * b.e[3]}};
    }
};
template <int A, int B, int C, int D> inline F4 shuffle(F4 v) {
    return {{v.e[A], v.e[B], v.e[C], v.e[D]}};
}
template <int A, int B, int C, int D> inline F4 shuffle2(F4 a, F4 b) {
    const float e[8] = {a.e[0], a.e[1], a.e[2], a.e[3], b.e[0], b.e[1], b.e[2], b.e[3]};
    return {{e[A], e[B], e[C], e[D]}};
}
inline F4 toFloats(D4 v) {
    return {{float(v.e[0]), float(v.e[1]), float(v.e[2]), float(v.e[3])}};
}
#endif

inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The colour bytes: each channel times alpha rounded half up, as std::lround rounds. Adding the
// double just below a half and truncating does that for 0 <= t < 2^31: it cannot carry a value
// below a half across the next integer, and carries every half and above.
inline uint32_t premultiply(uint32_t rgb, double alpha) {
    if (alpha >= 1) { // opaque: no premultiplying
        const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return r | (g << 8) | (b << 16) | 0xFF000000u;
    }
    if (!(alpha > 0)) return 0; // transparent, or NaN
#ifdef QS_VECTORS
    return premultiplyBytes(rgb, alpha);
#else
    auto ch = [&](uint32_t v) { return uint32_t(v * alpha + 0.49999999999999994); };
    return ch((rgb >> 16) & 0xFF) | ch((rgb >> 8) & 0xFF) << 8 | ch(rgb & 0xFF) << 16 | ch(255) << 24;
#endif
}

// The turn of a quad as four lanes: cos, sin, -sin, cos.
inline F4 turnOf(float c, float s) {
    return F4{c, s, -s, c};
}

// Both polynomials on [-pi/4, pi/4] (cosine; sine over the angle), one per lane, and the factors
// that turn them into the lanes of turnOf for each quarter turn: the lanes of an even quarter hold
// cosine, sine, sine, cosine; of an odd one sine, cosine, cosine, sine.
struct QuarterTurn {
    F4 d, c, b, a; // p(z) = 1 + z (a + z (b + z (c + z d))), z the square of the angle
    F4 unit;       // the 1 of p
    F4 one, r;     // each lane's p is multiplied by one + r * angle
    F4 pad;        // 128 bytes a quarter, for the indexing
};
#define QS_COS_LANE(k)                                                                                       \
    (k == 0   ? -0.5f                                                                                        \
     : k == 1 ? 4.166664568298827e-2f                                                                        \
     : k == 2 ? -1.388731625493765e-3f                                                                       \
              : 2.443315711809948e-5f)
#define QS_SIN_LANE(k)                                                                                       \
    (k == 0 ? -1.6666654611e-1f : k == 1 ? 8.3321608736e-3f : k == 2 ? -1.9515295891e-4f : 0.0f)
#define QS_EVEN(k)                                                                                           \
    F4 {                                                                                                     \
        QS_COS_LANE(k), QS_SIN_LANE(k), QS_SIN_LANE(k), QS_COS_LANE(k)                                       \
    }
#define QS_ODD(k)                                                                                            \
    F4 {                                                                                                     \
        QS_SIN_LANE(k), QS_COS_LANE(k), QS_COS_LANE(k), QS_SIN_LANE(k)                                       \
    }
alignas(16) const QuarterTurn kQuarter[4] = {
    {QS_EVEN(3), QS_EVEN(2), QS_EVEN(1), QS_EVEN(0), F4{1, 1, 1, 1}, F4{1, 0, 0, 1}, F4{0, 1, -1, 0},
     F4{}}, // c, s, -s, c
    {QS_ODD(3), QS_ODD(2), QS_ODD(1), QS_ODD(0), F4{1, 1, 1, 1}, F4{0, 1, -1, 0}, F4{-1, 0, 0, -1},
     F4{}}, // -s, c, -c, -s
    {QS_EVEN(3), QS_EVEN(2), QS_EVEN(1), QS_EVEN(0), F4{1, 1, 1, 1}, F4{-1, 0, 0, -1}, F4{0, -1, 1, 0},
     F4{}}, // -c, -s, s, -c
    {QS_ODD(3), QS_ODD(2), QS_ODD(1), QS_ODD(0), F4{1, 1, 1, 1}, F4{0, -1, 1, 0}, F4{1, 0, 0, 1},
     F4{}}, // s, -c, c, s
};
#undef QS_COS_LANE
#undef QS_SIN_LANE
#undef QS_EVEN
#undef QS_ODD

// The turn by an angle in float precision (within two float steps of the library's sine and
// cosine). The angle is brought to [-pi/4, pi/4] in double by a two-part pi/2; it must lie within
// 10^5 radians (see turnByAny).
inline F4 turnBy(double x) {
    // Rounding to the nearest quarter turn by the 1.5 * 2^52 trick; its low bits are the quarter.
    const double magic = 6755399441055744.0;
    const double t = x * 6.36619772367581382433e-01 + magic;
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    const double k = t - magic;
    const float r = float((x - k * 1.57079632673412561417e+00) - k * 6.07710050650619224932e-11);
    const QuarterTurn& q = kQuarter[bits & 3];
    const F4 r4 = F4{r, r, r, r}, z = r4 * r4;
    const F4 p = q.unit + z * (q.a + z * (q.b + z * (q.c + z * q.d)));
    return p * (q.one + r4 * q.r);
}

inline bool turnsFast(double x) {
    return x > -1e5 && x < 1e5;
}
// None for no angle (cos 0 and sin 0 are exactly 1 and 0, so that changes nothing); angles beyond
// 10^5 radians, infinities and NaN go to the library.
QS_NOINLINE F4 turnByAny(double x) {
    if (x == 0) return turnOf(1, 0);
    if (turnsFast(x)) return turnBy(x);
    return turnOf(float(std::cos(x)), float(std::sin(x)));
}

} // namespace
} // namespace plat

// Display tree bookkeeping and the vertex building of quad batches.
#include "platform/display.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace plat {

TexturePtr makeTexture(std::shared_ptr<const Bitmap> bitmap, bool mipmaps) {
    auto t = std::make_shared<Texture>();
    t->width = bitmap ? bitmap->width : 0;
    t->height = bitmap ? bitmap->height : 0;
    t->mipmaps = mipmaps;
    t->bitmap = std::move(bitmap);
    return t;
}

void DisplayObject::removeFromParent() {
    if (parent) parent->removeChild(this);
}

Layer::~Layer() {
    for (auto& c : children)
        if (c && c->parent == this) c->parent = nullptr;
}

void Layer::addChild(std::shared_ptr<DisplayObject> child) {
    addChildAt(std::move(child), children.size());
}

void Layer::addChildAt(std::shared_ptr<DisplayObject> child, size_t index) {
    assert(child && child.get() != this && "a layer cannot hold itself");
    if (child->parent) child->parent->removeChild(child.get());
    child->parent = this;
    index = std::min(index, children.size());
    children.insert(children.begin() + std::ptrdiff_t(index), std::move(child));
}

void Layer::removeChild(const DisplayObject* child) {
    auto it = std::find_if(children.begin(), children.end(), [&](auto& c) { return c.get() == child; });
    if (it == children.end()) return;
    (*it)->parent = nullptr;
    children.erase(it);
}

bool Layer::contains(const DisplayObject* child) const {
    return std::any_of(children.begin(), children.end(), [&](auto& c) { return c.get() == child; });
}

SubTexture::SubTexture(TexturePtr t, double x_, double y_, double w, double h)
    : texture(std::move(t)), x(x_), y(y_), width(w), height(h) {
    if (!texture || texture->width <= 0 || texture->height <= 0) return;
    const double iw = 1.0 / texture->width, ih = 1.0 / texture->height;
    const float u0 = float(x * iw), v0 = float(y * ih);
    const float u1 = float((x + w) * iw), v1 = float((y + h) * ih);
    const float corners[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
    std::memcpy(uv, corners, sizeof uv);
}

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

struct QuadBatch::Turn {
    F4 lanes;
};

uint32_t packRgba(uint32_t rgb, double alpha) {
    return premultiply(rgb, alpha);
}

void QuadBatch::reset() {
    if (vertices.empty()) return;
    vertices.clear();
    ++version;
}

QS_NOINLINE bool QuadBatch::prepare(const SubTexture& t) {
    if (!t.texture) return false;
    if (!texture) texture = t.texture;
    assert(texture == t.texture && "a quad batch draws from one texture");
    vertices.reserve(vertices.size() + 4);
    return true;
}

inline void QuadBatch::put(const SubTexture& t, double x, double y, double sx, double sy, const Turn& turn,
                           double pivotX, double pivotY, uint32_t color, double alpha) {
#ifndef NDEBUG
    const SubTexture fresh(t.texture, t.x, t.y, t.width, t.height);
    assert(std::memcmp(fresh.uv, t.uv, sizeof t.uv) == 0 &&
           "a sub-texture's rectangle changed after it was made");
#endif
    // Quads in a row mostly share their tint and opacity.
    if (color != lastColor_ || alpha != lastAlpha_) {
        lastColor_ = color;
        lastAlpha_ = alpha;
        lastRgba_ = premultiply(color, alpha);
    }
    const uint32_t rgba = lastRgba_;
    // The corners relative to the pivot, scaled (in double): top-left (ax, ay), bottom-right
    // (bx, by); turned and moved in float.
    const D4 scale = {sx, sy, sx, sy}, pivot = {pivotX, pivotY, pivotX, pivotY};
    const F4 ab = toFloats((D4{0, 0, t.width, t.height} - pivot) * scale);
    const F4 at = toFloats(D4{x, y, x, y});
    const F4 cs = shuffle<0, 1, 0, 1>(turn.lanes),
             ns = shuffle<2, 3, 2, 3>(turn.lanes);    // (c, s), (-s, c) twice
    const F4 top = at + shuffle<0, 0, 2, 2>(ab) * cs; // the top edge's ends before the y offsets
    const F4 v01 = top + shuffle<1, 1, 1, 1>(ab) * ns;
    const F4 v23 = top + shuffle<3, 3, 3, 3>(ab) * ns;
    const F4 uvTop = load4(t.uv), uvBottom = load4(t.uv + 4);

    // Each vertex's x, y, u, v as one piece of 16 bytes, then its colour.
    Vertex* v = vertices.append(4);
    const F4 piece[4] = {shuffle2<0, 1, 4, 5>(v01, uvTop), shuffle2<2, 3, 6, 7>(v01, uvTop),
                         shuffle2<0, 1, 4, 5>(v23, uvBottom), shuffle2<2, 3, 6, 7>(v23, uvBottom)};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(&v[k].x, &piece[k], sizeof piece[k]);
        v[k].rgba = rgba;
    }
    ++version;
}

// The usual case goes straight through; a new texture, a full vertex array or an angle for the
// library takes the long way, apart, so that the usual one needs no saved registers.
void QuadBatch::addImage(const Image& img, double parentAlpha) {
    if (!ready(img.tex)) return addImageSlowly(img, parentAlpha);
    // One comparison of the angle's magnitude bits (the sign shifted out) sorts out 0 < |angle| <
    // 10^5; then the angle is either none or one for the library (or NaN).
    const double r = img.rotation;
    uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    const uint64_t magnitude = bits << 1, fastEnd = 0x40F86A0000000000ull << 1; // 1e5
    Turn turn;
    if (magnitude - 1 < fastEnd - 1)
        turn.lanes = turnBy(r);
    else if (magnitude == 0)
        turn.lanes = turnOf(1, 0);
    else
        return addImageSlowly(img, parentAlpha);
    put(img.tex, img.x, img.y, img.scaleX, img.scaleY, turn, img.pivotX, img.pivotY, img.color,
        img.alpha * parentAlpha);
}

QS_NOINLINE void QuadBatch::addImageSlowly(const Image& img, double parentAlpha) {
    if (!prepare(img.tex)) return;
    put(img.tex, img.x, img.y, img.scaleX, img.scaleY, Turn{turnByAny(img.rotation)}, img.pivotX, img.pivotY,
        img.color, img.alpha * parentAlpha);
}

void QuadBatch::addQuad(const SubTexture& t, double x, double y, double sx, double sy, double rotation,
                        double pivotX, double pivotY, uint32_t color, double alpha) {
    if (!ready(t) || !turnsFast(rotation))
        return addQuadSlowly(t, x, y, sx, sy, rotation, pivotX, pivotY, color, alpha);
    put(t, x, y, sx, sy, Turn{rotation != 0 ? turnBy(rotation) : turnOf(1, 0)}, pivotX, pivotY, color, alpha);
}

QS_NOINLINE void QuadBatch::addQuadSlowly(const SubTexture& t, double x, double y, double sx, double sy,
                                          double rotation, double pivotX, double pivotY, uint32_t color,
                                          double alpha) {
    if (!prepare(t)) return;
    put(t, x, y, sx, sy, Turn{turnByAny(rotation)}, pivotX, pivotY, color, alpha);
}

void QuadBatch::addQuadTurned(const SubTexture& t, double x, double y, double sx, double sy, double c,
                              double s, double pivotX, double pivotY, uint32_t color, double alpha) {
    if (!ready(t) && !prepare(t)) return;
    put(t, x, y, sx, sy, Turn{turnOf(float(c), float(s))}, pivotX, pivotY, color, alpha);
}

} // namespace plat

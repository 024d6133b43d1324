// The vertex building of quad batches: each quad's corners scaled, turned and moved, four lanes
// at a time (see platform/quad_lanes.h).
#include "platform/display.h"
#include "platform/quad_lanes.h"

#include <cassert>
#include <cstring>

namespace plat {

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

// Quads that cannot show anything are left out of a frame: a loose image wholly outside the
// viewport, and a quad whose colour is zero (premultiplied zero is no colour and leaves the pixel
// as it was under either blend). The picture is the same to the bit.
//
// Most pictures also sit in a margin of fully transparent texels (a pellet's disc in the middle
// of its square, a glyph between its bearings, the glow around a body), which a GPU fills all the
// same. With cutToInk a quad with no ink within reach of its texels is left out too, and the
// others are cut down to their ink and the reach around it. That picture is the same to the eye,
// but not to the bit: the rasteriser interpolates the texture coordinates of a cut quad from
// other corners, and a rounding now and then moves a pixel by a level (a few hundred pixels a
// frame, by 1 or 2 of 255). So it is off unless asked for.
//
// The reach is taken wide: around the ink, the filtering at the mip level the quad's scale may
// select (the level's blocks, their bilinear neighbours, one block more for a driver's own way
// of making the levels) and one pixel more for a pixel a cut edge covers in part.
#include "platform/gl/gl_internal.h"
#include "platform/gl/gl_renderer.h"
#include "platform/packed_bitmap.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

constexpr int kCell = GlRenderer::kInkCell;

} // namespace

// Which cells of kInkCell x kInkCell texels hold a non-zero texel, made once a texture version.
const std::vector<uint8_t>* GlRenderer::inkOf(const Texture& t, TexEntry& e) {
    if (e.inkVersion == t.version && !e.ink.empty()) return &e.ink;
    const Bitmap* bm = t.bitmap.get();
    const bool usable =
        bm && bm->width > 0 && bm->height > 0 && bm->pixels.size() == size_t(bm->width) * size_t(bm->height);
    const PackedBitmap* kept = e.kept && e.keptVersion == t.version ? e.kept.get() : nullptr;
    if (!usable && !kept) return nullptr;
    const int w = usable ? bm->width : kept->width(), h = usable ? bm->height : kept->height();
    if (w != t.width || h != t.height) return nullptr;
    e.inkW = (w + kCell - 1) / kCell;
    e.inkH = (h + kCell - 1) / kCell;
    e.ink.assign(size_t(e.inkW) * size_t(e.inkH), 0);
    std::vector<uint32_t> rows;
    if (!usable) rows.resize(size_t(kCell) * size_t(w));
    for (int y0 = 0; y0 < h; y0 += kCell) {
        const int n = std::min(kCell, h - y0);
        const uint32_t* in = nullptr;
        if (usable) {
            in = bm->pixels.data() + size_t(y0) * size_t(w);
        } else {
            kept->unpackRows(y0, n, rows.data());
            in = rows.data();
        }
        uint8_t* cells = e.ink.data() + size_t(y0 / kCell) * size_t(e.inkW);
        for (int r = 0; r < n; ++r)
            for (int x = 0; x < w; ++x) cells[x / kCell] |= in[size_t(r) * size_t(w) + size_t(x)] != 0;
    }
    e.inkVersion = t.version;
    return &e.ink;
}

// The cut of one quad (TL, TR, BL, BR, positions mapped to the target's pixels by `m` after a
// shift by dx, dy) into `out`: 4 vertices, or 0 when it shows nothing. `ink` may be null (the
// texture's texels are not known): then only a colourless quad is dropped.
int GlRenderer::trimQuad(const Vertex* q, const Affine& m, double dx, double dy, const TrimTexture& tex,
                         Vertex* out) const {
    if (q[0].rgba == 0 && q[1].rgba == 0 && q[2].rgba == 0 && q[3].rgba == 0) return 0;
    auto copy = [&] {
        std::copy(q, q + 4, out);
        return 4;
    };
    if (!tex.ink) return copy();
    // An axis-aligned rectangle of texels drawn as a parallelogram, as every Image is.
    const double u0 = q[0].u, v0 = q[0].v, u1 = q[1].u, v1 = q[2].v;
    if (q[1].v != q[0].v || q[2].u != q[0].u || q[3].u != q[1].u || q[3].v != q[2].v || u0 == u1 || v0 == v1)
        return copy();
    const double ex = double(q[1].x) - q[0].x, ey = double(q[1].y) - q[0].y; // along u
    const double fx = double(q[2].x) - q[0].x, fy = double(q[2].y) - q[0].y; // along v
    const double span = std::abs(ex) + std::abs(ey) + std::abs(fx) + std::abs(fy);
    if (!(std::abs(double(q[3].x) - (q[0].x + ex + fx)) <= 1e-3 * span &&
          std::abs(double(q[3].y) - (q[0].y + ey + fy)) <= 1e-3 * span))
        return copy();

    // Texels per pixel along the screen's axes, and the mip level that may be read.
    double px[4], py[4];
    for (int k = 0; k < 4; ++k) {
        const double x = double(q[k].x) + dx, y = double(q[k].y) + dy;
        px[k] = m.mapX(x, y), py[k] = m.mapY(x, y);
    }
    const double rho = gl_internal::quadTexelsPerPixel(q, px, py, tex.width, tex.height);
    if (!std::isfinite(rho)) return copy();
    int level = 0;
    if (tex.mip && rho > 1) level = std::min(16, int(std::ceil(std::log2(rho))));
    const double block = std::ldexp(1.0, level);
    const double reach = 3 * block + rho + 1; // texels of level 0

    // The quad's texels, and the ink within reach of them.
    const double tu0 = std::min(u0, u1) * tex.width, tu1 = std::max(u0, u1) * tex.width;
    const double tv0 = std::min(v0, v1) * tex.height, tv1 = std::max(v0, v1) * tex.height;
    const int cx0 = std::max(0, int(std::floor((tu0 - reach) / kCell)));
    const int cx1 = std::min(tex.inkW - 1, int(std::floor((tu1 + reach) / kCell)));
    const int cy0 = std::max(0, int(std::floor((tv0 - reach) / kCell)));
    const int cy1 = std::min(tex.inkH - 1, int(std::floor((tv1 + reach) / kCell)));
    int ix0 = cx1 + 1, ix1 = -1, iy0 = cy1 + 1, iy1 = -1;
    for (int cy = cy0; cy <= cy1; ++cy) {
        const uint8_t* row = tex.ink->data() + size_t(cy) * size_t(tex.inkW);
        for (int cx = cx0; cx <= cx1; ++cx)
            if (row[cx]) {
                ix0 = std::min(ix0, cx), ix1 = std::max(ix1, cx);
                iy0 = std::min(iy0, cy), iy1 = std::max(iy1, cy);
            }
    }
    if (ix1 < 0) return 0; // nothing within reach: the quad adds nothing
    // What shows: the ink's cells and their reach, within the quad.
    const double a0 = std::max(tu0, ix0 * double(kCell) - reach),
                 a1 = std::min(tu1, (ix1 + 1) * double(kCell) + reach);
    const double b0 = std::max(tv0, iy0 * double(kCell) - reach),
                 b1 = std::min(tv1, (iy1 + 1) * double(kCell) + reach);
    if (!(a1 > a0 && b1 > b0)) return 0;
    if (!cutToInk) return copy();
    if ((a1 - a0) * (b1 - b0) > 0.9 * (tu1 - tu0) * (tv1 - tv0)) return copy(); // not worth a cut

    // The corners keep their own colours only when all four are the same (they always are for
    // Images); otherwise the cut would change the colour's interpolation.
    if (!(q[0].rgba == q[1].rgba && q[0].rgba == q[2].rgba && q[0].rgba == q[3].rgba)) return copy();
    // The kept part in the quad's own parameters (0 at TL, 1 at TR or BL); an edge not cut keeps
    // its parameter exactly, so its corners are the quad's own.
    auto params = [](double lo, double hi, double keptLo, double keptHi, bool rising, double& p0,
                     double& p1) {
        const double d = hi - lo;
        if (rising) {
            p0 = keptLo == lo ? 0 : (keptLo - lo) / d;
            p1 = keptHi == hi ? 1 : (keptHi - lo) / d;
        } else {
            p0 = keptHi == hi ? 0 : (hi - keptHi) / d;
            p1 = keptLo == lo ? 1 : (hi - keptLo) / d;
        }
    };
    double s0, s1, t0, t1;
    params(tu0, tu1, a0, a1, u0 < u1, s0, s1);
    params(tv0, tv1, b0, b1, v0 < v1, t0, t1);
    const double S[4] = {s0, s1, s0, s1}, T[4] = {t0, t0, t1, t1};
    for (int k = 0; k < 4; ++k) {
        const double w0 = (1 - S[k]) * (1 - T[k]), w1 = S[k] * (1 - T[k]), w2 = (1 - S[k]) * T[k],
                     w3 = S[k] * T[k];
        Vertex& o = out[k];
        o.rgba = q[0].rgba;
        o.x = float(w0 * q[0].x + w1 * q[1].x + w2 * q[2].x + w3 * q[3].x);
        o.y = float(w0 * q[0].y + w1 * q[1].y + w2 * q[2].y + w3 * q[3].y);
        o.u = float(w0 * q[0].u + w1 * q[1].u + w2 * q[2].u + w3 * q[3].u);
        o.v = float(w0 * q[0].v + w1 * q[1].v + w2 * q[2].v + w3 * q[3].v);
    }
    return 4;
}

// The texels' ink of a texture the renderer has uploaded, for trimQuad; no ink (nothing cut but
// colourless quads) without cutToInk or when its pixels are not at hand. Noting the ink reads a
// sheet's every texel once, which the exact cuts have no need of.
GlRenderer::TrimTexture GlRenderer::trimTexture(const Texture& t) {
    TrimTexture out;
    out.width = t.width, out.height = t.height;
    if (!trimQuads || !cutToInk) return out;
    auto it = textures_.find(&t);
    if (it == textures_.end() || it->second.ref.expired()) return out;
    out.mip = it->second.mip;
    out.ink = inkOf(t, it->second);
    out.inkW = it->second.inkW, out.inkH = it->second.inkH;
    return out;
}

} // namespace plat

/*
 * Turns a display tree into a flat run of textured quads and can paint those quads into an RGBA
 * buffer with plain loops. The walk carries transform and opacity down from parent to child and
 * hands every finished quad to a callback, so children arrive in paint order. The painter is one
 * such callback: it blends into a buffer of doubles that starts as the clear colour, which makes
 * the result depend on that order. Rounding to bytes happens once, after the last quad.
 */
#include "platform/reference/plain_reference.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace plat {

namespace {

using Affine = DisplayTransform;

// The parent's transform followed by the object's own: scale, then rotation, then position.
Affine local(const Affine& p, const DisplayObject& o) {
    return composeTransform(p, localTransform(o));
}

void place(const Affine& m, double x, double y, double* o) {
    o[0] = m.mapX(x, y);
    o[1] = m.mapY(x, y);
}

// Recurses depth first, with the transform and opacity passed by value down the calls, so siblings
// cannot affect one another. A layer paints nothing itself; only images and batches reach the
// callback.
void walk(const DisplayObject& o, const Affine& parent, double parentAlpha,
          const std::function<void(const ReferenceQuad&)>& paint) {
    if (!o.visible) return;
    const double alpha = parentAlpha * o.alpha;
    // Written as a negated comparison so that a NaN opacity is dropped along with zero and
    // negative ones. Opacities multiply on the way down: a 0.5 layer inside a 0.5 layer gives its
    // children 0.25.
    if (!(alpha > 0)) return;
    switch (o.kind) {
    case DisplayObject::Kind::Layer: {
        const Affine m = local(parent, o);
        for (const auto& child : static_cast<const Layer&>(o).children)
            if (child) walk(*child, m, alpha, paint);
        break;
    }
    case DisplayObject::Kind::Image: {
        const auto& img = static_cast<const Image&>(o);
        const SubTexture& st = img.tex;
        if (!st.texture || st.texture->width <= 0 || st.texture->height <= 0) return;
        const Affine m = local(parent, img);
        // The pivot is the object's local origin, so the rectangle is shifted by it: a width of 10
        // with pivotX 4 spans -4 to 6, and rotation turns about that point.
        const double l = -img.pivotX, t = -img.pivotY, r = st.width - img.pivotX, b = st.height - img.pivotY;
        ReferenceQuad q;
        q.texture = st.texture.get();
        place(m, l, t, q.p[0]);
        place(m, r, t, q.p[1]);
        place(m, l, b, q.p[2]);
        place(m, r, b, q.p[3]);
        const double iw = 1.0 / st.texture->width, ih = 1.0 / st.texture->height;
        // Three corners are enough because the mapping is affine; the bottom-right one follows
        // from them.
        const float uv[6] = {float(st.x * iw), float(st.y * ih), float((st.x + st.width) * iw),
                             float(st.y * ih), float(st.x * iw), float((st.y + st.height) * ih)};
        std::copy(uv, uv + 6, q.uv);
        q.rgba = packRgba(img.color, alpha);
        // The opacity has already gone into the packed colour, so it must stay 1 here or it would
        // be applied twice. Batches do the opposite: their vertex colours pass unchanged and the
        // opacity travels in this field.
        q.alpha = 1;
        q.blend = img.blend;
        paint(q);
        break;
    }
    case DisplayObject::Kind::QuadBatch: {
        const auto& qb = static_cast<const QuadBatch&>(o);
        if (!qb.texture) return;
        const Affine m = local(parent, qb);
        // Takes whole groups of four and ignores a remainder: 10 vertices give quads at 0 and 4,
        // and the last two are unused.
        for (size_t k = 0; k + 3 < qb.vertices.size(); k += 4) {
            const Vertex* v = &qb.vertices[k];
            ReferenceQuad q;
            q.texture = qb.texture.get();
            for (int i = 0; i < 4; ++i) place(m, v[i].x, v[i].y, q.p[i]);
            const float uv[6] = {v[0].u, v[0].v, v[1].u, v[1].v, v[2].u, v[2].v};
            std::copy(uv, uv + 6, q.uv);
            // The first vertex's colour stands for the whole quad; the colours of the other three
            // are not read.
            q.rgba = v[0].rgba;
            q.alpha = alpha;
            q.blend = qb.blend;
            paint(q);
        }
        break;
    }
    }
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// A texel of a premultiplied bitmap, the coordinates clamped to its edges; channels 0..1.
void texel(const Bitmap& bm, int x, int y, double* o) {
    x = std::clamp(x, 0, bm.width - 1);
    y = std::clamp(y, 0, bm.height - 1);
    // Bitmap pixels hold red in bits 16 to 23 and blue in the low byte, the reverse of a quad's
    // rgba, where red is the low byte. Keep the two orders apart when changing shifts.
    const uint32_t p = bm.at(x, y);
    o[0] = ((p >> 16) & 0xFF) / 255.0;
    o[1] = ((p >> 8) & 0xFF) / 255.0;
    o[2] = (p & 0xFF) / 255.0;
    o[3] = (p >> 24) / 255.0;
}

// Bilinear sample at texel coordinates (s, t) (texel centres at +0.5).
void bilinear(const Bitmap& bm, double s, double t, double* o) {
    const double x = s - 0.5, y = t - 0.5;
    // floor, not a plain cast, because x can be negative: s = 0.25 gives x = -0.25, x0 = -1 and fx
    // = 0.75, and both neighbours then clamp to texel 0. A cast would give x0 = 0 and a negative
    // weight.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    double a[4], b[4], c[4], d[4];
    texel(bm, x0, y0, a);
    texel(bm, x0 + 1, y0, b);
    texel(bm, x0, y0 + 1, c);
    texel(bm, x0 + 1, y0 + 1, d);
    for (int k = 0; k < 4; ++k)
        o[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
}

} // namespace

void forEachReferenceQuad(const Layer& root, double originX, double originY,
                          const std::function<void(const ReferenceQuad&)>& paint) {
    Affine origin;
    origin.tx = originX;
    origin.ty = originY;
    walk(root, origin, 1.0, paint);
}

void drawPlainReference(const Layer& root, const Viewport& viewport, int width, int height,
                        uint32_t clearColor, const ReferencePixels& pixels, std::vector<uint8_t>& rgba) {
    // The alpha bytes get their final 255 here; the last loop writes only the three colours.
    rgba.assign(size_t(std::max(0, width)) * size_t(std::max(0, height)) * 4, 255);
    if (width <= 0 || height <= 0) return;
    std::vector<double> px(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        px[i * 3] = ((clearColor >> 16) & 0xFF) / 255.0;
        px[i * 3 + 1] = ((clearColor >> 8) & 0xFF) / 255.0;
        px[i * 3 + 2] = (clearColor & 0xFF) / 255.0;
    }
    const int vw = viewport.width > 0 ? viewport.width : width,
              vh = viewport.height > 0 ? viewport.height : height;
    const int cx0 = std::max(0, viewport.x), cy0 = std::max(0, viewport.y);
    // The clip rectangle is half open and lies within the target, so the pixel index below needs
    // no further check. The clear above ignores it and fills the whole target.
    const int cx1 = std::min(width, viewport.x + vw), cy1 = std::min(height, viewport.y + vh);
    std::unordered_map<const Texture*, std::shared_ptr<const Bitmap>> seen;

    forEachReferenceQuad(root, viewport.x, viewport.y, [&](const ReferenceQuad& q) {
        const Texture& tex = *q.texture;
        auto it = seen.find(&tex);
        // A null answer is remembered too, so the callback runs once per texture. The shared
        // pointer keeps the pixels alive until drawing ends.
        if (it == seen.end()) it = seen.emplace(&tex, pixels(tex)).first;
        const Bitmap* bm = it->second.get();
        if (!bm || bm->width != tex.width || bm->height != tex.height ||
            bm->pixels.size() != size_t(bm->width) * size_t(bm->height))
            return;
        const double u0 = q.uv[0] * tex.width, v0 = q.uv[1] * tex.height;
        const double u1 = q.uv[2] * tex.width, v2 = q.uv[5] * tex.height;
        const double ex = q.p[1][0] - q.p[0][0], ey = q.p[1][1] - q.p[0][1];
        const double fx = q.p[2][0] - q.p[0][0], fy = q.p[2][1] - q.p[0][1];
        const double det = ex * fy - ey * fx;
        // Twice the signed area of the triangle of the first three corners. Mirrored quads have a
        // negative value and still draw, since param divides by it; collapsed or NaN ones stop
        // here.
        if (!(std::fabs(det) > 1e-12)) return;
        // Texels per pixel along the quad's two sides: above 1 the picture is shrunk.
        const double across = std::fabs(u1 - u0) / std::max(1e-9, std::hypot(ex, ey));
        const double down = std::fabs(v2 - v0) / std::max(1e-9, std::hypot(fx, fy));
        const bool mips = tex.mipmaps && isPowerOfTwo(tex.width) && isPowerOfTwo(tex.height);
        // Samples per pixel side, from the more strongly shrunk direction: 64 texels over 32
        // pixels give ceil(1.95) = 2, while 1.04 gives 1, so a tiny excess does not blur the
        // picture.
        const int n = mips ? std::clamp(int(std::ceil(std::max(across, down) - 0.05)), 1, 8) : 1;
        const double kr = (q.rgba & 0xFF) / 255.0 * q.alpha, kg = ((q.rgba >> 8) & 0xFF) / 255.0 * q.alpha;
        const double kb = ((q.rgba >> 16) & 0xFF) / 255.0 * q.alpha,
                     ka = ((q.rgba >> 24) & 0xFF) / 255.0 * q.alpha;
        double minX = q.p[0][0], maxX = minX, minY = q.p[0][1], maxY = minY;
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, q.p[k][0]), maxX = std::max(maxX, q.p[k][0]);
            minY = std::min(minY, q.p[k][1]), maxY = std::max(maxY, q.p[k][1]);
        }
        const int x0 = std::max(cx0, int(std::floor(minX))), x1 = std::min(cx1, int(std::ceil(maxX)));
        const int y0 = std::max(cy0, int(std::floor(minY))), y1 = std::min(cy1, int(std::ceil(maxY)));
        // Position on the target to (a, b): a runs 0..1 from the left side to the right, b top to bottom.
        auto param = [&](double x, double y, double& a, double& b) {
            const double dx = x - q.p[0][0], dy = y - q.p[0][1];
            // Solves p0 + a * e + b * f = (x, y) by Cramer's rule. With e = (10, 0), f = (0, 20)
            // and an offset of (5, 5), det is 200, a is 0.5 and b is 0.25.
            a = (dx * fy - dy * fx) / det;
            b = (ex * dy - ey * dx) / det;
        };
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int covered = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        double a, b;
                        param(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4, a, b);
                        // The half-open test gives a sample on an edge shared by two abutting
                        // quads to one of them, so a seam is not counted twice.
                        if (a >= 0 && a < 1 && b >= 0 && b < 1) ++covered;
                    }
                if (!covered) continue;
                double c[4] = {0, 0, 0, 0};
                for (int sy = 0; sy < n; ++sy)
                    for (int sx = 0; sx < n; ++sx) {
                        double a, b, s[4];
                        param(x + (sx + 0.5) / n, y + (sy + 0.5) / n, a, b);
                        // A partly covered pixel can have its colour samples outside the quad;
                        // clamping takes them from the nearest edge instead of from beyond the
                        // texture rectangle.
                        a = std::clamp(a, 0.0, 1.0);
                        b = std::clamp(b, 0.0, 1.0);
                        bilinear(*bm, u0 + a * (u1 - u0), v0 + b * (v2 - v0), s);
                        for (int k = 0; k < 4; ++k) c[k] += s[k];
                    }
                // Folds averaging and coverage into one factor: 8 of 16 samples covered with n = 2
                // gives 0.5 / 4 = 0.125 for each summed sample.
                const double cover = covered / 16.0, share = cover / (n * n);
                const double sr = c[0] * share * kr, sg = c[1] * share * kg, sb = c[2] * share * kb;
                const double sa = c[3] * share * ka;
                double* d = &px[(size_t(y) * size_t(width) + size_t(x)) * 3];
                if (q.blend == BlendMode::Add) {
                    // Saturates at once, as a byte target would: 0.8 + 0.5 becomes 1, and
                    // half-opaque black drawn later leaves 0.5 rather than 0.65.
                    d[0] = std::min(1.0, d[0] + sr);
                    d[1] = std::min(1.0, d[1] + sg);
                    d[2] = std::min(1.0, d[2] + sb);
                } else {
                    // The source is already multiplied by its alpha and coverage, so only the
                    // destination is scaled.
                    d[0] = sr + d[0] * (1 - sa);
                    d[1] = sg + d[1] * (1 - sa);
                    d[2] = sb + d[2] * (1 - sa);
                }
            }
    });
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        for (int k = 0; k < 3; ++k)
            rgba[i * 4 + size_t(k)] = uint8_t(std::clamp(std::lround(px[i * 3 + size_t(k)] * 255), 0L, 255L));
}

} // namespace plat

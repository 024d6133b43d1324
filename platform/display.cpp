// Display tree bookkeeping and the vertex building of quad batches.
#include "platform/display.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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

void Layer::addChild(std::shared_ptr<DisplayObject> child) { addChildAt(std::move(child), children.size()); }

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

namespace {

// std::lround for 0 <= x < 2^31 without the library call. x - r is exact here, so the result is
// always lround's.
inline uint32_t roundHalfUp(double x) {
    const auto r = uint32_t(int32_t(x));
    return r + (x - double(r) >= 0.5 ? 1u : 0u);
}

// Sine and cosine of one angle at once, to within an ulp or so of the library's (fdlibm's kernels
// on [-pi/4, pi/4] after a two-part reduction by pi/2), at a third of the cost. Angles beyond
// 10^5 radians, infinities and NaN go to the library.
inline void sinCos(double x, double& sn, double& cs) {
    if (!(x > -1e5 && x < 1e5)) {
        sn = std::sin(x);
        cs = std::cos(x);
        return;
    }
    const auto n = int32_t(x * 6.36619772367581382433e-01 + (x < 0 ? -0.5 : 0.5));
    const double k = n;
    const double r = (x - k * 1.57079632673412561417e+00) - k * 6.07710050650619224932e-11;
    const double z = r * r;
    const double s = r + z * r *
                             (-1.66666666666666324348e-01 +
                              z * (8.33333333332248946124e-03 +
                                   z * (-1.98412698298579493134e-04 +
                                        z * (2.75573137070700676789e-06 +
                                             z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double p = z * (4.16666666666666019037e-02 +
                          z * (-1.38888888888741095749e-03 +
                               z * (2.48015872894767294178e-05 +
                                    z * (-2.75573143513906633035e-07 +
                                         z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double hz = 0.5 * z, w = 1.0 - hz;
    const double c = w + (((1.0 - w) - hz) + z * p);
    switch (n & 3) {
    case 0: sn = s, cs = c; break;
    case 1: sn = c, cs = -s; break;
    case 2: sn = -s, cs = -c; break;
    default: sn = -c, cs = s; break;
    }
}

} // namespace

uint32_t packRgba(uint32_t rgb, double alpha) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (alpha >= 1) return r | (g << 8) | (b << 16) | 0xFF000000u; // opaque: no premultiplying
    if (!(alpha > 0)) return 0;                                    // transparent, or NaN
    return roundHalfUp(r * alpha) | (roundHalfUp(g * alpha) << 8) | (roundHalfUp(b * alpha) << 16) |
           (roundHalfUp(alpha * 255.0) << 24);
}

void QuadBatch::reset() {
    if (vertices.empty()) return;
    vertices.clear();
    ++version;
}

inline void QuadBatch::put(const SubTexture& t, double x, double y, double sx, double sy, double c, double s,
                           double pivotX, double pivotY, uint32_t color, double alpha) {
    if (!t.texture) return;
    if (!texture) texture = t.texture;
    assert(texture == t.texture && "a quad batch draws from one texture");

    const double w = t.width, h = t.height;
    const double iw = 1.0 / texture->width, ih = 1.0 / texture->height;
    const float u0 = float(t.x * iw), v0 = float(t.y * ih);
    const float u1 = float((t.x + w) * iw), v1 = float((t.y + h) * ih);
    // Quads in a row mostly share their tint and opacity.
    if (color != lastColor_ || alpha != lastAlpha_) {
        lastColor_ = color;
        lastAlpha_ = alpha;
        lastRgba_ = packRgba(color, alpha);
    }
    const uint32_t rgba = lastRgba_;
    // The top-left corner (the pivot goes to (x, y)) and the two scaled, rotated edges.
    const double ax = -pivotX * sx, ay = -pivotY * sy, bx = (w - pivotX) * sx, by = (h - pivotY) * sy;
    const double x0 = x + ax * c, y0 = y + ax * s, x1 = x + bx * c, y1 = y + bx * s;
    const double ty0 = ay * s, tc0 = ay * c, ty1 = by * s, tc1 = by * c;

    Vertex* v = vertices.append(4);
    v[0] = {float(x0 - ty0), float(y0 + tc0), u0, v0, rgba};
    v[1] = {float(x1 - ty0), float(y1 + tc0), u1, v0, rgba};
    v[2] = {float(x0 - ty1), float(y0 + tc1), u0, v1, rgba};
    v[3] = {float(x1 - ty1), float(y1 + tc1), u1, v1, rgba};
    ++version;
}

// Most quads are not rotated; cos 0 and sin 0 are exactly 1 and 0, so skipping them changes nothing.
void QuadBatch::addImage(const Image& img, double parentAlpha) {
    double c = 1, s = 0;
    if (img.rotation != 0) sinCos(img.rotation, s, c);
    put(img.tex, img.x, img.y, img.scaleX, img.scaleY, c, s, img.pivotX, img.pivotY, img.color, img.alpha * parentAlpha);
}

void QuadBatch::addQuad(const SubTexture& t, double x, double y, double sx, double sy, double rotation,
                        double pivotX, double pivotY, uint32_t color, double alpha) {
    double c = 1, s = 0;
    if (rotation != 0) sinCos(rotation, s, c);
    put(t, x, y, sx, sy, c, s, pivotX, pivotY, color, alpha);
}

void QuadBatch::addQuadTurned(const SubTexture& t, double x, double y, double sx, double sy, double c, double s,
                              double pivotX, double pivotY, uint32_t color, double alpha) {
    put(t, x, y, sx, sy, c, s, pivotX, pivotY, color, alpha);
}


} // namespace plat

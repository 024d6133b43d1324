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

uint32_t packRgba(uint32_t rgb, double alpha) {
    double a = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
    auto ch = [&](uint32_t v) { return uint32_t(std::lround(double(v) * a)); };
    uint32_t r = ch((rgb >> 16) & 0xFF), g = ch((rgb >> 8) & 0xFF), b = ch(rgb & 0xFF);
    uint32_t aa = uint32_t(std::lround(a * 255.0));
    return r | (g << 8) | (b << 16) | (aa << 24);
}

void QuadBatch::reset() {
    if (vertices.empty()) return;
    vertices.clear();
    ++version;
}

void QuadBatch::addImage(const Image& img, double parentAlpha) {
    addQuad(img.tex, img.x, img.y, img.scaleX, img.scaleY, img.rotation, img.pivotX, img.pivotY, img.color,
            img.alpha * parentAlpha);
}

void QuadBatch::addQuad(const SubTexture& t, double x, double y, double sx, double sy, double rotation,
                        double pivotX, double pivotY, uint32_t color, double alpha) {
    if (rotation == 0) addQuadTurned(t, x, y, sx, sy, 1, 0, pivotX, pivotY, color, alpha);
    else addQuadTurned(t, x, y, sx, sy, std::cos(rotation), std::sin(rotation), pivotX, pivotY, color, alpha);
}

void QuadBatch::addQuadTurned(const SubTexture& t, double x, double y, double sx, double sy, double c, double s,
                              double pivotX, double pivotY, uint32_t color, double alpha) {
    if (!t.texture) return;
    if (!texture) texture = t.texture;
    assert(texture == t.texture && "a quad batch draws from one texture");

    const double w = t.width, h = t.height;
    // Corners relative to the pivot, scaled, rotated, then moved to (x, y).
    const double lx[4] = {-pivotX, w - pivotX, -pivotX, w - pivotX};
    const double ly[4] = {-pivotY, -pivotY, h - pivotY, h - pivotY};
    const double iw = 1.0 / texture->width, ih = 1.0 / texture->height;
    const float u0 = float(t.x * iw), v0 = float(t.y * ih);
    const float u1 = float((t.x + w) * iw), v1 = float((t.y + h) * ih);
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    const uint32_t rgba = packRgba(color, alpha);
    for (int i = 0; i < 4; ++i) {
        const double px = lx[i] * sx, py = ly[i] * sy;
        vertices.push_back(Vertex{float(x + px * c - py * s), float(y + px * s + py * c), us[i], vs[i], rgba});
    }
    ++version;
}

} // namespace plat

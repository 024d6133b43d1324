// Display tree bookkeeping: textures, sub-textures and the layers' children.
#include "platform/display.h"

#include "platform/packed_bitmap.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

namespace plat {

uint64_t Serial::next() {
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the value before the addition, so the first serial is 1. Relaxed order is
    // enough because only uniqueness matters; the counter publishes no other data.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TexturePtr makeTexture(std::shared_ptr<const Bitmap> bitmap, bool mipmaps) {
    auto t = std::make_shared<Texture>();
    t->width = bitmap ? bitmap->width : 0;
    t->height = bitmap ? bitmap->height : 0;
    t->mipmaps = mipmaps;
    // Moved last, since the size above is read through the same pointer.
    t->bitmap = std::move(bitmap);
    return t;
}

TexturePtr makePackedTexture(std::shared_ptr<const PackedBitmap> pixels, bool mipmaps) {
    auto t = std::make_shared<Texture>();
    t->width = pixels ? pixels->width() : 0;
    t->height = pixels ? pixels->height() : 0;
    t->mipmaps = mipmaps;
    t->packed = std::move(pixels);
    return t;
}

std::shared_ptr<const Bitmap> heldPixels(const Texture& t) {
    if (t.bitmap) return t.bitmap;
    // Unpacked afresh on each call and not stored in the texture, so a repeated call pays again.
    if (t.packed) return std::make_shared<const Bitmap>(t.packed->unpack());
    return nullptr;
}

void DisplayObject::removeFromParent() {
    if (parent) parent->removeChild(this);
}

Layer::~Layer() {
    // A child may outlive the layer through another shared pointer, so its back pointer must not
    // be left dangling.
    for (auto& c : children)
        if (c && c->parent == this) c->parent = nullptr;
}

void Layer::addChild(std::shared_ptr<DisplayObject> child) {
    addChildAt(std::move(child), children.size());
}

void Layer::addChildAt(std::shared_ptr<DisplayObject> child, size_t index) {
    assert(child && child.get() != this && "a layer cannot hold itself");
    // Taken out before the index is used: moving A to index 2 in [A, B, C] leaves [B, C] and gives
    // [B, C, A].
    if (child->parent) child->parent->removeChild(child.get());
    child->parent = this;
    // Re-adding a child of this layer through addChild passes the old count, now one too many.
    index = std::min(index, children.size());
    children.insert(children.begin() + std::ptrdiff_t(index), std::move(child));
}

void Layer::removeChild(const DisplayObject* child) {
    auto it = std::find_if(children.begin(), children.end(), [&](auto& c) { return c.get() == child; });
    if (it == children.end()) return;
    (*it)->parent = nullptr;
    // This may destroy the child, so its parent link is cleared first.
    children.erase(it);
}

bool Layer::contains(const DisplayObject* child) const {
    return std::any_of(children.begin(), children.end(), [&](auto& c) { return c.get() == child; });
}

SubTexture::SubTexture(TexturePtr t, double x_, double y_, double w, double h)
    : texture(std::move(t)), x(x_), y(y_), width(w), height(h) {
    // Keeps uv at zeros and avoids dividing by zero.
    if (!texture || texture->width <= 0 || texture->height <= 0) return;
    const double iw = 1.0 / texture->width, ih = 1.0 / texture->height;
    const float u0 = float(x * iw), v0 = float(y * ih);
    const float u1 = float((x + w) * iw), v1 = float((y + h) * ih);
    // On a 256x128 texture, the rectangle (64, 32, 64, 32) gives u 0.25 to 0.5 and v 0.25 to 0.5.
    const float corners[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
    std::memcpy(uv, corners, sizeof uv);
}

} // namespace plat

// The frame-change check: the display tree noted value by value, as a renderer would walk it.
#include "platform/frame_change.h"

#include <cstring>

namespace plat {

namespace {

// Marks in the noted stream: the kind of each object opens its values, a layer's children end
// with kEnd, so no two trees of different shape note the same stream.
constexpr uint64_t kEnd = 0xE4D;
constexpr uint64_t kNoTexture = 0xDEAD;

} // namespace

void FrameChange::noteDouble(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    note(bits);
}

void FrameChange::noteTexture(const Texture* t) {
    if (!t) {
        note(kNoTexture);
        return;
    }
    note(t->serial.value);
    note(t->version);
    note(uint64_t(uint32_t(t->width)) << 32 | uint32_t(t->height));
}

void FrameChange::noteObject(const DisplayObject& o) {
    note(uint64_t(o.kind));
    note(o.serial.value);
    noteDouble(o.x);
    noteDouble(o.y);
    noteDouble(o.scaleX);
    noteDouble(o.scaleY);
    noteDouble(o.rotation);
    noteDouble(o.alpha);
}

void FrameChange::walk(const DisplayObject& o, double parentAlpha) {
    // What the renderer skips, with everything under it, shows nothing and is not noted.
    if (!o.visible) return;
    const double alpha = parentAlpha * o.alpha;
    if (!(alpha > 0) || o.scaleX == 0 || o.scaleY == 0) return;
    noteObject(o);
    switch (o.kind) {
    case DisplayObject::Kind::Layer:
        for (const auto& child : static_cast<const Layer&>(o).children)
            if (child) walk(*child, alpha);
        note(kEnd);
        break;
    case DisplayObject::Kind::Image: {
        const auto& img = static_cast<const Image&>(o);
        noteTexture(img.tex.texture.get());
        noteDouble(img.tex.x);
        noteDouble(img.tex.y);
        noteDouble(img.tex.width);
        noteDouble(img.tex.height);
        noteDouble(img.pivotX);
        noteDouble(img.pivotY);
        note(uint64_t(img.color) << 8 | uint64_t(img.blend));
        break;
    }
    case DisplayObject::Kind::QuadBatch: {
        // The version changes with every change of the vertices.
        const auto& batch = static_cast<const QuadBatch&>(o);
        noteTexture(batch.texture.get());
        note(uint64_t(batch.version) << 8 | uint64_t(batch.blend));
        note(batch.vertices.size());
        break;
    }
    }
}

bool FrameChange::changed(const Layer& root, const FrameTarget& target) {
    count_ = 0;
    differs_ = !known_;
    note(uint64_t(uint32_t(target.viewport.x)) << 32 | uint32_t(target.viewport.y));
    note(uint64_t(uint32_t(target.viewport.width)) << 32 | uint32_t(target.viewport.height));
    note(uint64_t(uint32_t(target.width)) << 32 | uint32_t(target.height));
    note(uint64_t(target.clearColor) << 32 | target.generation);
    walk(root, 1.0);
    if (count_ != noted_.size()) {
        differs_ = true;
        noted_.resize(count_); // never frees: the room stays for a larger tree
    }
    known_ = true;
    return differs_;
}

} // namespace plat

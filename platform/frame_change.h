// Whether a frame would show anything new. The game runs every frame (its clock counts them), but
// a frame whose picture is the one already on the screen need not be drawn: an idle menu or a
// still screen then costs no GPU work and no swap.
//
// The check walks the display tree as a renderer does (see platform/renderer.h), skipping what it
// skips, and notes everything the drawing reads of what it draws: each object's identity (its
// serial), kind, transform and opacity, an image's sub-texture, pivot, tint and blend, a batch's
// version, a texture's serial, size and version; and of the target its size, viewport, clear
// colour and the renderer's context generation. Two frames that note the same values draw the
// same picture. Values are compared exactly, bit for bit: there is no hash that could collide.
#pragma once

#include "platform/display.h"
#include "platform/renderer.h"

#include <cstdint>
#include <vector>

namespace plat {

// What the drawing goes into, besides the tree.
struct FrameTarget {
    Viewport viewport;
    int width = 0, height = 0; // the drawable, pixels
    uint32_t clearColor = 0;
    uint32_t generation = 0; // the renderer's context generation: a new context draws everything again
};

class FrameChange {
  public:
    // Notes what drawing `root` into `target` now would show: true when that differs from what
    // the last call noted, or after forget() or before any call. Allocates nothing once the
    // tree has reached its size.
    bool changed(const Layer& root, const FrameTarget& target);
    // The next call reports a change whatever the tree holds (the window lost its picture).
    void forget() { known_ = false; }

    size_t notedValues() const { return count_; } // values the last call noted

  private:
    void note(uint64_t v) {
        if (count_ < noted_.size()) {
            if (noted_[count_] != v) {
                differs_ = true;
                noted_[count_] = v;
            }
        } else {
            differs_ = true;
            noted_.push_back(v);
        }
        ++count_;
    }
    void noteDouble(double v);
    void noteObject(const DisplayObject& o);
    void noteTexture(const Texture* t);
    void walk(const DisplayObject& o, double parentAlpha);

    std::vector<uint64_t> noted_; // the values of the last call (room for more past count_)
    size_t count_ = 0;            // values noted so far in this call
    bool differs_ = false;        // this call noted a value other than the last call's
    bool known_ = false;          // noted_ holds a frame's values
};

} // namespace plat

// The reference drawing of a display tree without any library: the tree walked as the drawing
// rules of platform/renderer.h say, every quad painted on its own by a plain loop over its
// pixels (coverage from 4 x 4 samples, bilinear texels averaged over the pixel when a picture
// with mip-maps is shrunk). It runs wherever the game runs, the browser included, so a WebGL
// frame can be checked against it in the page. The cairo drawing (reference_drawing.h) is the
// same picture by other means.
#pragma once

#include "platform/display.h"
#include "platform/renderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

// One quad as the tree says to draw it: its texture, its corners on the target (top-left,
// top-right, bottom-left, bottom-right), the texture coordinates of the first three corners, its
// premultiplied colour bytes (r, g, b, a in memory), the opacity of its layers and its blend.
struct ReferenceQuad {
    const Texture* texture = nullptr;
    double p[4][2] = {};
    float uv[6] = {};
    uint32_t rgba = 0;
    double alpha = 1;
    BlendMode blend = BlendMode::Normal;
};

// Every visible quad of the tree in drawing order, the tree's origin at (originX, originY).
void forEachReferenceQuad(const Layer& root, double originX, double originY,
                          const std::function<void(const ReferenceQuad&)>& paint);

// The pixels of a texture (its bitmap, or those a renderer kept for it); nullptr: draws nothing.
using ReferencePixels = std::function<std::shared_ptr<const Bitmap>(const Texture&)>;

// Draws `root` into a `width` x `height` target cleared to the opaque 0xRRGGBB `clearColor`, the
// tree's origin at the viewport's top-left corner, clipped to the viewport. `rgba` gets RGBA
// bytes, rows from the top.
void drawPlainReference(const Layer& root, const Viewport& viewport, int width, int height,
                        uint32_t clearColor, const ReferencePixels& pixels, std::vector<uint8_t>& rgba);

} // namespace plat

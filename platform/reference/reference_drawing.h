// The reference drawing of a display tree: a plain, slow picture made on the CPU with cairo.
// It walks the tree as the drawing rules of platform/renderer.h say (forEachReferenceQuad of
// plain_reference.h) and paints every visible image and every quad of every batch on its own, with its
// texture, transform, tint, opacity and blend, in tree order. It knows nothing of draw calls, grouping,
// buffers or what was drawn before, so a GPU frame that differs from it shows a fault of the renderer.
#pragma once

#include "platform/display.h"
#include "platform/renderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The pixels of a texture (its bitmap, or those a renderer kept for it); nullptr: draws nothing.
using TexturePixels = std::function<std::shared_ptr<const Bitmap>(const Texture&)>;

// Draws `root` into a `width` x `height` target cleared to the opaque 0xRRGGBB `clearColor`, the
// tree's origin at the viewport's top-left corner. `rgba` gets RGBA bytes, rows from the top.
void drawReference(const Layer& root, const Viewport& viewport, int width, int height, uint32_t clearColor,
                   const TexturePixels& pixels, std::vector<uint8_t>& rgba);

// Reads a PNG as straight RGBA bytes, rows from the top. False when it cannot be read.
bool readPngRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

} // namespace plat

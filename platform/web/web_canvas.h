// The canvas on the browser's Canvas2D. Shapes, gradients, clips and text are drawn by the
// browser into a CPU-backed 2D canvas; per-pixel work (get/set, colour transforms, copies, whole
// bitmaps) runs on a copy of the pixels kept here. Each side is brought up to date only when
// the other changed, so a picture that is drawn and then handed to the atlas is read back once,
// and one that is made from a bitmap never reaches the browser at all.
#pragma once

#include "platform/canvas.h"

#include <memory>

namespace plat {

std::unique_ptr<CanvasFactory> makeWebCanvasFactory();

// Straight 0xAARRGGBB to premultiplied and back, as the cairo backend rounds them.
uint32_t webPremultiply(uint32_t argb);
uint32_t webUnpremultiply(uint32_t premultiplied);

// Whole-canvas pixel reads from the browser so far (the page's counters show it).
int webCanvasReadBacks();

} // namespace plat

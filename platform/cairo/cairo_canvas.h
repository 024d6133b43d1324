// The cairo canvas backend (desktop and headless): shapes and pixels with cairo, text with
// pango in the given font file through fontconfig, SVG clips with librsvg.
#pragma once

#include "platform/canvas.h"

#include <memory>

namespace plat {

// The factory of the cairo backend. Every factory shares one text engine per process.
std::unique_ptr<CanvasFactory> makeCairoCanvasFactory();
// A cairo canvas filled with `argb` (transparent by default).
std::unique_ptr<Canvas> makeCairoCanvas(int width, int height, uint32_t argb = 0);

} // namespace plat

// What the GL renderer's source files share and nothing else sees.
#pragma once

#include "platform/display.h"

#include <cstdint>

namespace plat::gl_internal {

// A context generation unique across all renderers, so a texture uploaded by one renderer (or
// before a loss) is never mistaken for a live handle of another context.
uint32_t nextGeneration();

// The most texels the quad at `v` (its corners on the target at px, py) reads per pixel along a
// screen axis (gl_renderer.cpp).
double quadTexelsPerPixel(const Vertex* v, const double* px, const double* py, double texW, double texH);

} // namespace plat::gl_internal

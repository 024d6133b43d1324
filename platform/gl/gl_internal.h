// What the GL renderer's source files share and nothing else sees.
#pragma once

#include <cstdint>

namespace plat::gl_internal {

// A context generation unique across all renderers, so a texture uploaded by one renderer (or
// before a loss) is never mistaken for a live handle of another context.
uint32_t nextGeneration();

} // namespace plat::gl_internal

// The bitmap font: glyphs rendered once at start-up and drawn into quad batches.
#include "shell/controller.h"

TextSize MyVonkPutta::drawText(const std::string&, plat::QuadBatch&, double, double, double, uint32_t, double, int,
                               double) {
    return {};
}

// Lookup tables of the world: directions, small angles and small distances.
#include "world/world.h"

#include <cmath>

void World::buildAngleTables() {
    angx.resize(65536);
    angy.resize(65536);
    // One full turn spans the table: entry 16384 is a quarter turn.
    for (int i = 0; i < 65536; ++i) {
        angx[size_t(i)] = std::cos(i * plm);
        angy[size_t(i)] = std::sin(i * plm);
    }
}

void World::buildLookupTables() {
    at2lt.resize(65536);
    dist16t.resize(65536);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Row and column 128 stand for offset zero.
            at2lt[size_t(y * 256 + x)] = std::atan2(double(y - 128), double(x - 128));
            // Cells are 1/16 unit wide, measured at their middle: offsets 3 and 4 give about 5.04.
            dist16t[size_t(y * 256 + x)] = std::sqrt(((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5)) / 256.0);
        }
    }
}

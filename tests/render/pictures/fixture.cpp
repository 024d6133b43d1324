/*
 * Starts one game on first use and keeps it for later callers, and turns premultiplied sheet
 * pixels back into straight ARGB.
 */
#include "fixture.h"

MyVonkPutta& startedGame() {
    static GameHarness* h = [] {
        auto* g = new GameHarness(854, 480, 7);
        g->start();
        return g;
    }();
    return *h->c;
}

uint32_t sheetPixel(const MyVonkPutta& c, const PreparedTexture& t, int x, int y) {
    const plat::Bitmap& b = *c.sprite_textures.at(size_t(t.sheet))->bitmap;
    const uint32_t p = b.at(t.r.x + x, t.r.y + y), a = p >> 24;
    // Avoids dividing by a zero alpha below.
    if (a == 0) return 0;
    // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    auto un = [&](int sh) { return ((((p >> sh) & 0xFF) * 255 + a / 2) / a) << sh; };
    return (a << 24) | un(16) | un(8) | un(0);
}

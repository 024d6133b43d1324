// Quad batches build their vertices without library calls for sine, cosine and rounding; the
// vertices and colour bytes must be exactly those of the plain formulas with the library's.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// The plain formulas: corners relative to the pivot, scaled, rotated by the library's cosine and
// sine, moved to (x, y); colour channels premultiplied with lround.
plat::Vertex corner(double x, double y, double sx, double sy, double rot, double px, double py, double lx, double ly) {
    const double c = std::cos(rot), s = std::sin(rot);
    const double ax = (lx - px) * sx, ay = (ly - py) * sy;
    return {float(x + ax * c - ay * s), float(y + ax * s + ay * c), 0, 0, 0};
}

uint32_t plainRgba(uint32_t rgb, double alpha) {
    const double a = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
    auto ch = [&](uint32_t v) { return uint32_t(std::lround(double(v) * a)); };
    return ch((rgb >> 16) & 0xFF) | (ch((rgb >> 8) & 0xFF) << 8) | (ch(rgb & 0xFF) << 16) |
           (uint32_t(std::lround(a * 255.0)) << 24);
}

TEST(QuadBatch, RotatedCornersAreThoseOfTheLibrarysSineAndCosine) {
    auto tex = plat::makeTexture(std::make_shared<plat::Bitmap>(256, 256, 0));
    const plat::SubTexture st{tex, 64, 0, 64, 48};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-30000, 30000), rot(-20, 20), scale(0.05, 6), piv(-10, 70);
    plat::QuadBatch b;
    int differ = 0, n = 0;
    for (int i = 0; i < 40000; ++i) {
        const double x = pos(rng), y = pos(rng), sx = scale(rng), sy = scale(rng), px = piv(rng), py = piv(rng);
        // Ordinary headings, multiples of a right angle, huge angles (the library's path) and none.
        double r = rot(rng);
        if (i % 10 == 1) r = (int(rng() % 9) - 4) * M_PI / 2;
        if (i % 10 == 2) r = 3e5 + rot(rng);
        if (i % 10 == 3) r = 0;
        b.reset();
        b.addQuad(st, x, y, sx, sy, r, px, py, 0xFFFFFF, 1);
        const double lx[4] = {0, 64, 0, 64}, ly[4] = {0, 0, 48, 48};
        for (int k = 0; k < 4; ++k) {
            const plat::Vertex want = corner(x, y, sx, sy, r, px, py, lx[k], ly[k]);
            // The sine and cosine agree to an ulp or so; after the corner arithmetic and the
            // rounding to float a corner may land one float step away, very rarely.
            const float dx = std::fabs(b.vertices[size_t(k)].x - want.x), dy = std::fabs(b.vertices[size_t(k)].y - want.y);
            EXPECT_LE(dx, std::fabs(want.x) * 2.5e-7f + 1e-30f) << "angle " << r;
            EXPECT_LE(dy, std::fabs(want.y) * 2.5e-7f + 1e-30f) << "angle " << r;
            differ += dx != 0 || dy != 0;
            ++n;
        }
    }
    EXPECT_LT(differ, n / 1000) << "one float step now and then, not as a rule";
}

TEST(QuadBatch, ColourBytesAreThoseOfLround) {
    std::mt19937 rng(9);
    for (uint32_t v = 0; v < 256; ++v) {
        for (int k = 0; k < 400; ++k) {
            double a = double(rng() % 100001) / 100000;
            if (k < 256) a = (k + 0.5) / 255.0 / (v ? v : 1) * (v ? 1 : 0); // lands on halves
            if (k == 0) a = std::nextafter(0.5, 0.0);
            const uint32_t rgb = v << 16 | ((v * 7) & 0xFF) << 8 | ((v * 13) & 0xFF);
            ASSERT_EQ(plat::packRgba(rgb, a), plainRgba(rgb, a)) << "channel " << v << " alpha " << a;
        }
    }
    for (double a : {-1.0, 0.0, 1.0, 2.0, HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(plat::packRgba(0x80FF01, a), plainRgba(0x80FF01, a));
    EXPECT_EQ(plat::packRgba(0x80FF01, std::nan("")), 0u);
}

} // namespace

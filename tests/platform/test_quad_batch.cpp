// Quad batches build their vertices without library calls for sine, cosine and rounding; the
// vertices and colour bytes must be exactly those of the plain formulas with the library's.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// The plain formulas: corners relative to the pivot, scaled, rotated by the library's cosine and
// sine, moved to (x, y); colour channels premultiplied with lround.
plat::Vertex corner(double x, double y, double sx, double sy, double rot, double px, double py, double lx,
                    double ly) {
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

// The corners are turned and moved in float, so a corner is as close to the plain formula as float
// arithmetic on its terms allows: a few float steps of the largest term (the position or the turned
// offsets), whatever the result, which may cancel to near nothing.
TEST(QuadBatch, RotatedCornersAreThoseOfTheLibrarysSineAndCosineToFloatPrecision) {
    auto tex = plat::makeTexture(std::make_shared<plat::Bitmap>(256, 256, 0));
    const plat::SubTexture st{tex, 64, 0, 64, 48};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-30000, 30000), rot(-20, 20), scale(0.05, 6), piv(-10, 70);
    plat::QuadBatch b;
    double worst = 0, sum = 0;
    int n = 0;
    for (int i = 0; i < 40000; ++i) {
        double x = pos(rng), y = pos(rng);
        const double sx = scale(rng), sy = scale(rng), px = piv(rng), py = piv(rng);
        // Screen-sized positions too, where the offsets are as large as the position.
        if (i % 2) x /= 100, y /= 100;
        // Ordinary headings, multiples of a right angle, huge angles (the library's path) and none.
        double r = rot(rng);
        if (i % 10 == 1) r = (int(rng() % 9) - 4) * M_PI / 2;
        if (i % 10 == 2) r = 3e5 + rot(rng);
        if (i % 10 == 3) r = 0;
        b.reset();
        b.addQuad(st, x, y, sx, sy, r, px, py, 0xFFFFFF, 1);
        ASSERT_EQ(b.vertices.size(), 4u);
        const double lx[4] = {0, 64, 0, 64}, ly[4] = {0, 0, 48, 48};
        for (int k = 0; k < 4; ++k) {
            const plat::Vertex want = corner(x, y, sx, sy, r, px, py, lx[k], ly[k]);
            const double ox = std::fabs((lx[k] - px) * sx), oy = std::fabs((ly[k] - py) * sy);
            const double dx = std::fabs(double(b.vertices[size_t(k)].x) - want.x);
            const double dy = std::fabs(double(b.vertices[size_t(k)].y) - want.y);
            const double ex = dx / (std::fabs(x) + ox + oy), ey = dy / (std::fabs(y) + ox + oy);
            EXPECT_LE(ex, 3e-7) << "angle " << r << " corner " << k;
            EXPECT_LE(ey, 3e-7) << "angle " << r << " corner " << k;
            worst = std::max({worst, ex, ey});
            sum += ex + ey;
            n += 2;
        }
    }
    // As a rule far closer than the bound: under a float step of the largest term.
    EXPECT_LT(sum / n, 4e-8) << "worst " << worst;
}

// Whichever way a quad comes in, and however far the batch has to grow for it, its four vertices
// carry the sub-texture's corners in order, the colour bytes of its tint and opacity, and the
// position of the same quad added the other ways.
TEST(QuadBatch, EveryWayInGivesTheSameVerticesWithTheSubTexturesCornersAndColour) {
    auto tex = plat::makeTexture(std::make_shared<plat::Bitmap>(256, 128, 0));
    const plat::SubTexture subs[] = {{tex, 0, 0, 256, 128}, {tex, 64, 32, 30, 17}, {tex, 255, 127, 1, 1}};
    struct Case {
        double x, y, scale, rotation, alpha;
        uint32_t tint;
    };
    const Case cases[] = {
        {10, 20, 1, 0, 1, 0xFFFFFF},         {-5.5, 3.25, 0.5, 0.7, 0.5, 0x123456},
        {400, -90, 2, -3.1, 0.25, 0xFF0080}, {0, 0, 1, M_PI / 2, 0, 0x808080},
        {7, 7, 3, 1e6, 0.999, 0x00FF00},     {1, 2, 1, 12.5, 1.5, 0xABCDEF},
    };
    plat::QuadBatch viaImage, viaQuad, viaTurned;
    int quads = 0;
    for (int round = 0; round < 300; ++round) // far past the first room of each batch
        for (const Case& c : cases)
            for (const plat::SubTexture& st : subs) {
                plat::Image img(st);
                img.x = c.x, img.y = c.y, img.rotation = c.rotation, img.alpha = c.alpha * 2,
                img.color = c.tint;
                img.setScale(c.scale);
                img.pivotX = st.width / 3, img.pivotY = st.height / 4;
                viaImage.addImage(img, 0.5);
                viaQuad.addQuad(st, c.x, c.y, c.scale, c.scale, c.rotation, img.pivotX, img.pivotY, c.tint,
                                c.alpha);
                viaTurned.addQuadTurned(st, c.x, c.y, c.scale, c.scale, std::cos(c.rotation),
                                        std::sin(c.rotation), img.pivotX, img.pivotY, c.tint, c.alpha);
                const size_t at = size_t(quads++) * 4;
                ASSERT_EQ(viaImage.vertices.size(), at + 4);
                const double u[2] = {st.x / 256, (st.x + st.width) / 256},
                             v[2] = {st.y / 128, (st.y + st.height) / 128};
                for (int k = 0; k < 4; ++k) {
                    const plat::Vertex& a = viaImage.vertices[at + size_t(k)];
                    const plat::Vertex& q = viaQuad.vertices[at + size_t(k)];
                    const plat::Vertex& t = viaTurned.vertices[at + size_t(k)];
                    EXPECT_EQ(a.u, float(u[k % 2]));
                    EXPECT_EQ(a.v, float(v[k / 2]));
                    EXPECT_EQ(a.rgba, plainRgba(c.tint, c.alpha));
                    EXPECT_EQ(std::memcmp(&a, &q, sizeof a), 0) << "corner " << k << " angle " << c.rotation;
                    EXPECT_NEAR(t.x, a.x, 1e-5 * (1 + std::fabs(a.x)));
                    EXPECT_NEAR(t.y, a.y, 1e-5 * (1 + std::fabs(a.y)));
                    EXPECT_EQ(t.u, a.u);
                    EXPECT_EQ(t.v, a.v);
                    EXPECT_EQ(t.rgba, a.rgba);
                }
            }
    EXPECT_EQ(viaImage.texture, tex);
    // Nothing is added from a sub-texture without a texture.
    viaQuad.addQuad(plat::SubTexture{}, 0, 0, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
    EXPECT_EQ(viaQuad.numQuads(), quads);
}

// A renderer keeps a batch's quads on the GPU while its version stays: every change, emptying it
// too, gives a version it has not had (an empty batch emptied again is no change).
TEST(QuadBatch, EveryChangeGivesANewVersion) {
    auto tex = plat::makeTexture(std::make_shared<plat::Bitmap>(16, 16, 0));
    plat::QuadBatch b;
    std::vector<uint32_t> seen = {b.version};
    auto changed = [&](const char* what) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), b.version), 0) << what << ": a version seen before";
        seen.push_back(b.version);
    };
    b.addQuad({tex, 0, 0, 4, 4}, 1, 2, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
    changed("a quad added");
    b.reset();
    changed("emptied");
    b.reset();
    EXPECT_EQ(b.version, seen.back()) << "emptied again";
    b.addQuad({tex, 0, 0, 4, 4}, 1, 2, 1, 1, 0, 0, 0, 0xFFFFFF, 1);
    changed("the same quad again");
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
    for (double a : {-1.0, 0.0, 1.0, 2.0, HUGE_VAL, -HUGE_VAL})
        EXPECT_EQ(plat::packRgba(0x80FF01, a), plainRgba(0x80FF01, a));
    EXPECT_EQ(plat::packRgba(0x80FF01, std::nan("")), 0u);
}

} // namespace

// The packed form of kept texture pixels: every pixel comes back as it was.
#include "platform/packed_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Builds bitmaps that range from empty to runs too long for one count, packs each, and checks that
// unpacking gives back the same size and pixels, both whole and as a band of rows. The sample list
// feeds the round-trip test, and the names label its failures. A second test packs large, mostly
// empty sheets and bounds the bytes they take.
struct Case {
    std::string name;
    plat::Bitmap b;
};

plat::Bitmap sparse(int w, int h, double filled, uint32_t seed) {
    plat::Bitmap b(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& p : b.pixels) p = u(rng) < filled ? uint32_t(rng()) | 1u : 0u; // never 0 when filled
    return b;
}

std::vector<Case> cases() {
    std::vector<Case> cs;
    cs.push_back({"no pixels", plat::Bitmap(0, 0)});
    cs.push_back({"one transparent pixel", plat::Bitmap(1, 1)});
    cs.push_back({"one opaque pixel", plat::Bitmap(1, 1, 0xFF102030)});
    cs.push_back({"all transparent", plat::Bitmap(300, 7)});
    cs.push_back({"all filled", plat::Bitmap(300, 7, 0x80402010)});
    cs.push_back({"sparse", sparse(257, 33, 0.1, 1)});
    cs.push_back({"dense", sparse(64, 64, 0.9, 2)});
    // Runs longer than one run word counts: a row of 70000, transparent then filled.
    plat::Bitmap wide(70000, 3);
    // Row 0 stays transparent and row 1 is filled throughout. Row 2 has 66000 transparent pixels,
    // still past 65535, then 4000 filled ones, so a long run also ends inside a row.
    for (int x = 0; x < 70000; ++x) wide.at(x, 1) = 0xFFFFFFFF, wide.at(x, 2) = x < 66000 ? 0 : 0x01000000u;
    cs.push_back({"runs longer than 65535", std::move(wide)});
    plat::Bitmap edges(9, 4);
    edges.at(0, 0) = edges.at(8, 0) = edges.at(8, 3) = edges.at(0, 3) = 0x7F7F7F7F;
    cs.push_back({"pixels at the row ends", std::move(edges)});
    return cs;
}

TEST(PackedBitmap, GivesBackEveryPixelWholeAndByRows) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const plat::PackedBitmap p(c.b);
        EXPECT_EQ(p.width(), c.b.width);
        EXPECT_EQ(p.height(), c.b.height);
        const plat::Bitmap back = p.unpack();
        EXPECT_EQ(back.width, c.b.width);
        EXPECT_EQ(back.height, c.b.height);
        EXPECT_EQ(back.pixels, c.b.pixels);
        // With a height of 0 the row count below would be -1 and turn into a huge size.
        if (c.b.height < 2) continue;
        // A band from the middle, into a buffer that held other pixels before.
        const int y0 = 1, rows = c.b.height - 1;
        std::vector<uint32_t> band(size_t(rows) * size_t(c.b.width), 0xDEADBEEFu);
        p.unpackRows(y0, rows, band.data());
        EXPECT_TRUE(std::equal(band.begin(), band.end(), c.b.pixels.begin() + std::ptrdiff_t(c.b.width)));
    }
}

TEST(PackedBitmap, MostlyTransparentSheetTakesAFractionOfItsBytes) {
    const plat::Bitmap sheet = sparse(2048, 256, 0.0, 3);
    plat::Bitmap pictures = sheet;
    for (int y = 10; y < 100; ++y)
        for (int x = 20; x < 400; ++x) pictures.at(x, y) = 0xFF00FF00;
    const size_t plain = pictures.pixels.size() * 4;
    // The sheet is 2048 * 256 * 4 = 2097152 bytes plain, so the limits are 20971 and 209715 bytes.
    // The picture's 90 * 380 pixels are 136800 bytes by themselves, which fits the second limit
    // even unshortened.
    EXPECT_LT(plat::PackedBitmap(sheet).bytes(), plain / 100);
    EXPECT_LT(plat::PackedBitmap(pictures).bytes(), plain / 10);
}

} // namespace

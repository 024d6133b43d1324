// The bitmap font: glyph metrics and drawText's widths, alignment, limit and doubled quads.
#include "fixture.h"

#include <cmath>

namespace {

// Left edge (in the batch's coordinates) of quad q.
double quadLeft(const plat::QuadBatch& b, int q) {
    return b.vertices[size_t(q) * 4].x;
}

} // namespace

TEST(Glyphs, MetricsComeFromTheBodyFontAtFiftyTwoPixels) {
    MyVonkPutta& c = startedGame();
    ASSERT_EQ(c.chars.size(), 256u);
    EXPECT_EQ(c.chars[31], nullptr);
    EXPECT_EQ(c.chars[127], nullptr);
    EXPECT_EQ(c.chars[200], nullptr);
    EXPECT_GT(c.chars_lh, 52);
    EXPECT_LT(c.chars_lh, 70);
    // Advances of Liberation Sans at 52 px, rounded up by the canvas: M 43.3, i 11.6, space 14.4.
    EXPECT_EQ(c.chars['M']->w, 44);
    EXPECT_EQ(c.chars['i']->w, 12);
    EXPECT_EQ(c.chars[' ']->w, 16) << "the space keeps one pixel more";
    EXPECT_EQ(c.chars['M']->sz, 52);
    EXPECT_EQ(c.chars['M']->t->r.width, 56);
    EXPECT_EQ(c.chars['M']->t->r.height, int(std::ceil(c.chars_lh + 12)));
    EXPECT_EQ(c.chars['M']->bm, nullptr) << "released after the atlas";
    EXPECT_DOUBLE_EQ(c.chars['M']->ii.pivotX, 6);
    // The glyph is drawn with its text origin at (6, 6): the stem of "I" starts near x = 6.
    const PreparedTexture& I = *c.chars['I']->t;
    int firstLit = -1;
    for (int x = 0; x < I.r.width && firstLit < 0; ++x)
        if (alphaOf(sheetPixel(c, I, x, 6 + 30)) > 128) firstLit = x;
    EXPECT_NEAR(firstLit, 6 + 52 * 191.0 / 2048, 1.5);
}

TEST(DrawText, WidthsDoubledQuadsAndSkippedCharacters) {
    MyVonkPutta& c = startedGame();
    plat::QuadBatch b;
    TextSize e = c.drawText("", b, 0, 0, 26);
    EXPECT_EQ(b.numQuads(), 0);
    EXPECT_EQ(e.w, 0);
    EXPECT_DOUBLE_EQ(e.h, c.chars_lh * 0.5);

    e = c.drawText("Mi", b, 10, 20, 26, 0xFF0000, 0.5);
    EXPECT_EQ(b.numQuads(), 4) << "each glyph twice";
    EXPECT_DOUBLE_EQ(e.w, (44 + 12) * 0.5);
    EXPECT_FLOAT_EQ(quadLeft(b, 0), float(10 - 6 * 0.5));
    EXPECT_EQ(b.vertices[0].x, b.vertices[4].x) << "the second copy lies on the first";
    EXPECT_FLOAT_EQ(quadLeft(b, 2), float(10 + 22 - 3));
    EXPECT_FLOAT_EQ(b.vertices[0].y, float(20 - 3));
    EXPECT_EQ(b.vertices[0].rgba, plat::packRgba(0xFF0000, 0.5));

    plat::QuadBatch s;
    const TextSize skipped = c.drawText("M\ti\xC3\xA9", s, 10, 20, 26); // tab and an accented letter
    EXPECT_EQ(s.numQuads(), 4);
    EXPECT_DOUBLE_EQ(skipped.w, e.w);
}

TEST(DrawText, CentredAndRightAlignedStartLeftOfX) {
    GameHarness h;
    MyVonkPutta& c = h.start();
    c.chars['x']->w = 20;
    c.chars['y']->w = 30;
    plat::QuadBatch b;
    const TextSize e = c.drawText("x\ty", b, 100, 0, 26, 0, 1, 1);
    EXPECT_DOUBLE_EQ(e.w, 25);
    EXPECT_DOUBLE_EQ(quadLeft(b, 0) + 3, 100 - 12.5);
    EXPECT_DOUBLE_EQ(quadLeft(b, 2) + 3, 100 - 12.5 + 10);
    plat::QuadBatch r;
    c.drawText("xy", r, 100, 0, 26, 0, 1, 2);
    EXPECT_DOUBLE_EQ(quadLeft(r, 0) + 3, 75);
}

TEST(DrawText, LimitStopsBeforeTheGlyphThatReachesIt) {
    MyVonkPutta& c = startedGame();
    const std::string name = "MMMMMMMMMMMMMMMMMMMM";
    const double f = 11.0 / 52, adv = 44 * f; // 9.3 units a glyph
    plat::QuadBatch b;
    const TextSize e = c.drawText(name, b, 0, 0, 11, 0, 1, 0, 125);
    const int drawn = b.numQuads() / 2;
    EXPECT_EQ(drawn, int(std::ceil(125 / adv)) - 1); // 13 glyphs; the 14th would end at 130
    EXPECT_DOUBLE_EQ(e.w, drawn * adv);
    EXPECT_LT(e.w, 125);
    EXPECT_GE(e.w + adv, 125);
    plat::QuadBatch all;
    EXPECT_DOUBLE_EQ(c.drawText(name, all, 0, 0, 11).w, 20 * adv);
}

// The cairo canvas: pixels, colour transforms, gradients, clips and text as the recipes use them.
#include "platform/cairo/cairo_canvas.h"
#include "shell/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Every call shares one folder, made on the first call, so a second file of the same name replaces
// the first.
std::string writeTemp(const std::string& name, const std::string& text) {
    static TempDir dir; // this run's own
    const std::string path = dir.path + "/" + name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk before the caller gets the path.
    std::ofstream(path) << text;
    return path;
}

const std::string kFont = std::string(QS_BUILD_ASSET_DIR) + "/LiberationSans-Regular.ttf";
const std::string kBold = std::string(QS_BUILD_ASSET_DIR) + "/DejaVuSans-Bold.ttf";

} // namespace

TEST(Canvas, PixelsRoundTripAndStayPremultipliedInBitmaps) {
    auto c = plat::makeCairoCanvas(4, 3);
    EXPECT_EQ(c->getPixel(1, 1), 0u);
    c->setPixel(1, 1, 0xFF336699);
    c->setPixel(2, 1, 0x80FF0000);
    c->setPixel(9, 9, 0xFFFFFFFF); // outside: ignored
    EXPECT_EQ(c->getPixel(1, 1), 0xFF336699u);
    EXPECT_EQ(c->getPixel(2, 1) >> 24, 0x80u);
    // getPixel hands back straight colour, undoing the premultiplication, so red reads as about
    // 255 and not 0x80. The tolerance allows for rounding on the way there and back.
    EXPECT_NEAR(int((c->getPixel(2, 1) >> 16) & 0xFF), 255, 1);
    const plat::Bitmap b = c->toBitmap();
    ASSERT_EQ(b.width, 4);
    ASSERT_EQ(b.height, 3);
    EXPECT_EQ(b.at(1, 1), 0xFF336699u);
    // The bitmap keeps the premultiplied form: 255 * 0x80 / 255 = 0x80 in the red channel.
    EXPECT_EQ(b.at(2, 1), 0x80800000u); // premultiplied red
    EXPECT_EQ(c->getPixel(-1, 0), 0u);
}

TEST(Canvas, ColourTransformMultipliesThenAddsAndTruncates) {
    auto c = plat::makeCairoCanvas(3, 1, 0xFF080808);
    c->setPixel(1, 0, 0xFFFFFFFF);
    c->setPixel(2, 0, 0xFF0A6400);
    plat::ColorTransform t;
    t.redMultiplier = t.greenMultiplier = t.blueMultiplier = 0.6;
    t.redOffset = t.greenOffset = t.blueOffset = 4;
    c->applyColorTransform({0, 0, 3, 1}, t);
    // This pixel tells truncation from rounding: 8.8 must become 8, where rounding would give 9.
    EXPECT_EQ(c->getPixel(0, 0), 0xFF080808u); // 8 * 0.6 + 4 = 8.8
    EXPECT_EQ(c->getPixel(1, 0), 0xFF9D9D9Du); // 255 * 0.6 + 4 = 157
    EXPECT_EQ(c->getPixel(2, 0), 0xFF0A4004u); // 10 -> 10, 100 -> 64, 0 -> 4
}

TEST(Canvas, ShapesAreAntiAliasedDiscsAndGradients) {
    auto c = plat::makeCairoCanvas(64, 64);
    c->fillCircle(32, 32, 20, plat::Paint::solid(0xFFFFFFFF));
    EXPECT_EQ(c->getPixel(32, 32), 0xFFFFFFFFu);
    EXPECT_EQ(c->getPixel(2, 2), 0u);
    int partial = 0;
    // The row through the centre crosses the disc's edge twice, near x 12 and x 52, which is where
    // the two partly covered pixels are looked for.
    for (int x = 0; x < 64; ++x) {
        const int a = int(c->getPixel(x, 32) >> 24);
        partial += a > 0 && a < 255;
    }
    EXPECT_GE(partial, 2) << "the disc's edge should be anti-aliased";

    auto g = plat::makeCairoCanvas(64, 64);
    g->fillRect({0, 0, 64, 64}, plat::Paint::radial(32, 32, 42, {{0, 0xFF404958}, {1, 0xFF13191E}}));
    const uint32_t centre = g->getPixel(32, 32);
    // The centre of pixel (32, 32) lies about 0.7 from the gradient's centre, so the colour has
    // already moved a little towards the outer stop; hence the tolerance.
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 0x40, 2);
    EXPECT_NEAR(int(centre & 0xFF), 0x58, 2);
    // The centre of this pixel is about 44.5 away from (32, 32), past the last stop, so the match
    // can be exact.
    EXPECT_EQ(g->getPixel(0, 0), 0xFF13191Eu); // beyond radius 42 the outer colour holds

    auto r = plat::makeCairoCanvas(100, 60);
    r->fillRoundRect({10, 10, 80, 40}, 20,
                     plat::Paint::linear(0, 0, 0, 60, {{0, 0xFFFFFFFF}, {1, 0xFF000000}}));
    EXPECT_EQ(r->getPixel(11, 11) >> 24, 0u) << "rounded corner is empty";
    EXPECT_EQ(r->getPixel(50, 30) >> 24, 0xFFu);
    // Both points are inside the shape, and the ramp is grey, so one channel is enough to compare
    // them.
    EXPECT_GT(r->getPixel(50, 12) & 0xFF, r->getPixel(50, 48) & 0xFF) << "gradient runs top to bottom";
}

TEST(Canvas, MitredStrokeReachesOutAndCopiesKeepPixels) {
    auto c = plat::makeCairoCanvas(40, 40);
    const plat::Paint white = plat::Paint::solid(0xFFFFFFFF);
    plat::Stroke s;
    s.width = 8;
    // A right-angled mitre is about 1.41 times the stroke's width, far below this limit, so the
    // corners are not cut to bevels.
    s.miterLimit = 16;
    c->drawPolygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, &white, &s);
    // The stroke reaches 4 pixels either side of the path, which puts the outer corner at (6, 6).
    // A bevel would run from (6, 10) to (10, 6) and leave this pixel outside. The black is the
    // stroke's default colour, as none was set.
    EXPECT_EQ(c->getPixel(7, 7), 0xFF000000u) << "mitred corner is square, black";
    EXPECT_EQ(c->getPixel(20, 20), 0xFFFFFFFFu);

    auto d = plat::makeCairoCanvas(50, 50);
    d->drawCanvas(*c, plat::Matrix::translate(5, 5), false);
    // With the shift of 5, this reads the source's (20, 20), in the fill, and the next line its
    // (7, 7), in the mitred corner.
    EXPECT_EQ(d->getPixel(25, 25), 0xFFFFFFFFu);
    EXPECT_EQ(d->getPixel(12, 12), 0xFF000000u);
    auto e = plat::makeCairoCanvas(50, 50, 0xFF00FF00);
    e->copyPixels(*c, 0, 0);
    EXPECT_EQ(e->getPixel(1, 1), 0u) << "copy replaces, it does not blend";
    // The source is 40 x 40, so this point lies beyond it and keeps the green.
    EXPECT_EQ(e->getPixel(45, 45), 0xFF00FF00u);
}

TEST(Canvas, SvgClipsReportTheirDrawnBoundsAndMissingFilesGiveNothing) {
    auto f = plat::makeCairoCanvasFactory();
    TempDir none;
    EXPECT_EQ(f->loadClip(none.path + "/no_such_clip.svg"), nullptr);
    EXPECT_EQ(f->loadClip(writeTemp("broken.svg", "<svg this is not")), nullptr);
    // The view box starts left of the origin, so the clip's own space reaches x = -20.
    const std::string path =
        writeTemp("box.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"
 viewBox="-20 0 200 100"><rect x="-10.5" y="3" width="100" height="40" fill="#ff0000"/>
<rect x="170" y="90" width="50" height="50" fill="#0000ff"/></svg>)");
    auto clip = f->loadClip(path);
    ASSERT_NE(clip, nullptr);
    const plat::Rect b = clip->bounds();
    // The bounds follow the drawn shapes, not the view box: the left edge is the red square's
    // -10.5, not the box's -20.
    EXPECT_NEAR(b.x, -10.5, 1e-6);
    EXPECT_NEAR(b.y, 3, 1e-6);
    EXPECT_NEAR(b.width, 180 - -10.5, 1e-6) << "the blue square is cut at the box's right edge, x 180";
    // The top is the red square's y 3; the blue one, running from 90 to 140, is cut at the box's
    // lower edge, 100.
    EXPECT_NEAR(b.height, 100 - 3, 1e-6);

    auto c = f->makeCanvas(120, 60);
    c->drawClip(*clip, plat::Matrix::translate(20, 0), true);
    // Shifted by 20, the red square covers x 9.5 to 109.5, so x 10 is its first fully covered
    // column and x 8 is clear of it.
    EXPECT_EQ(c->getPixel(60, 20), 0xFFFF0000u);
    EXPECT_EQ(c->getPixel(10, 20), 0xFFFF0000u) << "content left of the clip's origin is drawn";
    EXPECT_EQ(c->getPixel(8, 20), 0u);
    // This rectangle is in the canvas's space and is not moved by the matrix: were it shifted by
    // 20 too, it would start at x 20 and the pixel at x 10 would be lost.
    const plat::Rect only{0, 0, 30, 60};
    auto d = f->makeCanvas(120, 60);
    d->drawClip(*clip, plat::Matrix::translate(20, 0), true, &only);
    EXPECT_EQ(d->getPixel(60, 20), 0u) << "clipped away";
    EXPECT_EQ(d->getPixel(10, 20), 0xFFFF0000u);
}

TEST(Canvas, TextMeasuresInTheGivenFontAndWraps) {
    auto f = plat::makeCairoCanvasFactory();
    plat::TextFormat t;
    t.fontFile = kFont;
    t.size = 52;
    // Liberation Sans advances: "M" 1706/2048 em, "i" 455/2048 em.
    EXPECT_NEAR(f->measureText("M", t).width, 52 * 1706.0 / 2048, 0.05);
    // That is about 11.55 pixels, so an advance rounded to a whole pixel would fail here.
    EXPECT_NEAR(f->measureText("i", t).width, 52 * 455.0 / 2048, 0.05);
    EXPECT_NEAR(f->measureText("MM", t).width, 2 * f->measureText("M", t).width, 0.05);
    const double line = f->measureText("Hello", t).height;
    EXPECT_GT(line, 52);
    EXPECT_LT(line, 70);

    plat::TextFormat b;
    b.fontFile = kBold;
    b.size = 45;
    b.wrap = true;
    b.align = plat::TextFormat::Align::Center;
    b.boxWidth = 300;
    const plat::TextExtent wrapped = f->measureText("Joystick Control", b);
    // The single word is measured in the same format, so it gives the height of one line; 1.8
    // rather than 2 leaves room for line spacing.
    EXPECT_GT(wrapped.height, 1.8 * f->measureText("Joystick", b).height) << "two lines";
    EXPECT_LE(wrapped.width, 300);

    auto c = f->makeCanvas(200, 80);
    t.argb = 0xFFFFFFFF;
    c->drawText("I", t, 10, 10);
    int lit = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x) lit += (c->getPixel(x, y) >> 24) > 128;
    EXPECT_GT(lit, 100) << "the glyph was drawn";
    EXPECT_EQ(c->getPixel(5, 5), 0u);
}

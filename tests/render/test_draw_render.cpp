// The game's world drawn by GLES 2 offscreen after a scripted start: what the pixels show.
#include "offscreen_game.h"
#include "shell/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct Px {
    int r = 0, g = 0, b = 0;
    int sum() const { return r + g + b; }
};

class DrawRender : public ::testing::Test {
  protected:
    TempDir data; // a folder of this test's own, so runs side by side never meet
    OffscreenGame g;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;

    void SetUp() override {
        if (!g.open(854, 480, 3, data.path, 0))
            GTEST_SKIP() << "no GLES 2 context offscreen here: " << g.error;
        g.frames(3);
    }
    void TearDown() override { Vonk::DummyMultiplayer = false; }

    void startOffline() {
        g.c->playOfflineClicked();
        ASSERT_TRUE(g.c->snake);
    }
    void capture() { ASSERT_TRUE(g.capture(rgba, w, h)); }
    Px at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    // A world point's pixel (the stage is 480 pixels high, so a unit is a pixel).
    void toScreen(double X, double Y, int& x, int& y) const {
        const MyVonkPutta& c = *g.c;
        x = int(std::lround(c.mww2 + c.gsc * (X - c.view_xx)));
        y = int(std::lround(c.mhh2 + c.gsc * (Y - c.view_yy)));
    }
    Px atWorld(double X, double Y) const {
        int x, y;
        toScreen(X, Y, x, y);
        return at(x, y);
    }
    // Sum of all channels over a square of pixels around a world point.
    long brightness(double X, double Y, int half) const {
        int x, y;
        toScreen(X, Y, x, y);
        long s = 0;
        for (int j = y - half; j <= y + half; ++j)
            for (int i = x - half; i <= x + half; ++i)
                if (i >= 0 && j >= 0 && i < w && j < h) s += at(i, j).sum();
        return s;
    }
};

TEST_F(DrawRender, AStartedGameShowsFloorSnakeWithEyesPelletsAndScore) {
    startOffline();
    g.frames(120); // the menu fades out, the snake fades in, the first pellets have grown
    MyVonkPutta& c = *g.c;
    MyVonk& s = *c.snake;
    capture();

    // Floor: the tile pattern, neither black nor flat, far from the snake and the text.
    int lit = 0, minSum = 999, maxSum = 0;
    for (int y = 300; y < 470; y += 3)
        for (int x = 20; x < 300; x += 3) {
            const int v = at(x, y).sum();
            if (v > 30) ++lit;
            minSum = std::min(minSum, v);
            maxSum = std::max(maxSum, v);
        }
    EXPECT_GT(lit, 1000) << "the floor is drawn";
    EXPECT_GT(maxSum - minSum, 20) << "with its pattern";

    // Eyes: white discs ahead of the head, black pupils in them.
    const double e = s.ehang, sc = s.sc;
    const double lx = s.xx + std::cos(e) * 6 * sc + std::cos(e - M_PI / 2) * (6 * sc + 0.5);
    const double ly = s.yy + std::sin(e) * 6 * sc + std::sin(e - M_PI / 2) * (6 * sc + 0.5);
    bool white = false;
    for (double t = -3; t <= 3; t += 1)
        for (double u = -3; u <= 3; u += 1) {
            const Px p = atWorld(lx + t, ly + u);
            if (p.r > 170 && p.g > 170 && p.b > 170) white = true;
        }
    EXPECT_TRUE(white) << "an eye white at the head";
    const double px = s.xx + std::cos(e) * (6 * sc + 0.5) + s.rex * sc + std::cos(e - M_PI / 2) * 6 * sc;
    const double py = s.yy + std::sin(e) * (6 * sc + 0.5) + s.rey * sc + std::sin(e - M_PI / 2) * 6 * sc;
    EXPECT_LT(atWorld(px, py).sum(), 150) << "its pupil is dark";

    // The body behind the head is lit in its colour.
    const double bx = s.xx - std::cos(s.ang) * 20, by = s.yy - std::sin(s.ang) * 20;
    EXPECT_GT(atWorld(bx, by).sum(), 200) << "the body";

    // A grown pellet in view, away from the snake and the text.
    int pellets = 0;
    for (int32_t i = 0; i <= c.foods_cm1; ++i) {
        const Mydtem& f = *c.foods[size_t(i)];
        if (f.fr != 1 || f.eaten || f.sz < 3) continue;
        int x, y;
        toScreen(f.xx, f.yy, x, y);
        if (x < 20 || x > 650 || y < 40 || y > 460) continue;
        if (std::hypot(f.xx - s.xx, f.yy - s.yy) < 120) continue;
        const Px p = at(x, y);
        const uint32_t want = uint32_t(c.per_color_imgs[size_t(f.cv)].cs);
        const int wr = int(want >> 16), wg = int((want >> 8) & 0xFF), wb = int(want & 0xFF);
        EXPECT_GE(p.r + 6, wr) << "pellet of colour " << f.cv << " at " << x << "," << y;
        EXPECT_GE(p.g + 6, wg);
        EXPECT_GE(p.b + 6, wb);
        ++pellets;
    }
    EXPECT_GT(pellets, 3);

    // The score text in the top-left corner: white glyph pixels.
    int whiteText = 0;
    for (int y = 3; y < 28; ++y)
        for (int x = 2; x < 110; ++x) {
            const Px p = at(x, y);
            if (p.r > 230 && p.g > 230 && p.b > 230) ++whiteText;
        }
    EXPECT_GT(whiteText, 40) << "Score: 10";
    // One draw per shown food sector, plus at most: floor, moving food, two snake batches, two
    // arrow batches, leaderboard, score line and the on-screen controls.
    int sectors = 0;
    for (const auto& b : c.food_batches) sectors += b->shown && b->batch->numQuads() > 0;
    EXPECT_GT(sectors, 0);
    EXPECT_LE(g.platform->renderer().stats().drawCalls, sectors + 9) << "a handful of draw calls";
}

TEST_F(DrawRender, NearTheEdgeTheBandIsDarkRed) {
    startOffline();
    g.frames(120);
    MyVonkPutta& c = *g.c;
    MyVonk& s = *c.snake;
    // Put the snake 200 units inside the east edge and draw without moving it.
    const double dx = c.grd + c.grd98 - 200 - s.xx, dy = c.grd - s.yy;
    s.xx += dx, s.yy += dy;
    for (auto& p : s.pts) p->xx += dx, p->yy += dy;
    c.redraw();
    capture();
    int x, y;
    toScreen(c.grd + c.grd98 + 100, c.grd, x, y);
    ASSERT_LT(x, w);
    const Px band = at(x, y + 100);
    EXPECT_NEAR(band.r, 0x44, 3);
    EXPECT_LE(band.g, 2);
    EXPECT_LE(band.b, 2);
    const Px inside = atWorld(c.grd + c.grd98 - 150, c.grd + 100);
    EXPECT_FALSE(std::abs(inside.r - 0x44) <= 3 && inside.g <= 2 && inside.b <= 2) << "the arena is not red";
}

TEST_F(DrawRender, ABoostingSnakeGlows) {
    startOffline();
    g.frames(120);
    MyVonkPutta& c = *g.c;
    MyVonk& s = *c.snake;
    const double bx = s.xx - std::cos(s.ang) * 25, by = s.yy - std::sin(s.ang) * 25;
    s.tsp = s.ssp;
    c.redraw();
    capture();
    const long calm = brightness(bx, by, 12);
    s.tsp = s.msp;
    s.sfr = 0;
    c.redraw();
    capture();
    const long boosting = brightness(bx, by, 12);
    EXPECT_GT(double(boosting), 1.15 * double(calm)) << calm << " -> " << boosting;
}

} // namespace

// The renderer leaves out quads that show nothing (loose images wholly off the screen,
// colourless quads) and changes no pixel: frames of an online game with its labels, pellets,
// glows and leaderboard, drawn with and without the cut, are the same bytes, at a phone's pixel
// ratio and with multisampling too. Cutting quads to their ink as well leaves many more pixels
// out, and moves a few by a level or two of 255 at most.
TEST(CutQuads, LeaveOutWhatShowsNothing) {
    struct Target {
        int w, h, samples;
    };
    for (const Target t : {Target{854, 480, 0}, Target{1266, 585, 0}, Target{854, 480, 4}}) {
        SCOPED_TRACE(std::to_string(t.w) + " x " + std::to_string(t.h) + ", samples " +
                     std::to_string(t.samples));
        TempDir data;
        OffscreenGame g;
        g.alwaysOnline = true;
        if (!g.open(t.w, t.h, 5, data.path, t.samples))
            GTEST_SKIP() << "no GLES 2 context offscreen here: " << g.error;
        g.frames(3);
        MyVonkPutta& c = *g.c;
        plat::GlRenderer& r = g.platform->renderer();
        // 0: every quad whole, 1: what shows nothing left out, 2: cut to the ink too.
        double covered[3] = {};
        long quads[3] = {};
        std::vector<uint8_t> rgba[3];
        auto draw = [&](int how) {
            r.trimQuads = how > 0;
            r.cutToInk = how > 1;
            r.measureCover = true;
            int w = 0, h = 0;
            ASSERT_TRUE(g.capture(rgba[how], w, h));
            covered[how] += r.stats().pixelsCovered;
            quads[how] += r.stats().quads;
            r.measureCover = false;
            r.trimQuads = true;
            r.cutToInk = false;
        };
        size_t inkDiffering = 0;
        int inkWorst = 0, compared = 0;
        auto compare = [&](const char* moment) {
            for (int how = 0; how < 3; ++how) draw(how);
            ASSERT_EQ(rgba[0].size(), rgba[1].size());
            ASSERT_EQ(rgba[0].size(), rgba[2].size());
            size_t differing = 0;
            for (size_t i = 0; i < rgba[0].size(); ++i) {
                differing += rgba[0][i] != rgba[1][i];
                inkDiffering += rgba[0][i] != rgba[2][i];
                inkWorst = std::max(inkWorst, std::abs(int(rgba[0][i]) - int(rgba[2][i])));
            }
            EXPECT_EQ(differing, 0u) << moment << ", frame " << c.fr;
            ++compared;
        };
        compare("the menu");
        c.playOnlineClicked();
        ASSERT_TRUE(c.snake);
        for (int k = 0; k < 12 && c.snake; ++k) {
            g.frames(40);
            if (k == 6) c.holdBoost(true);
            compare(k < 6 ? "a game" : "a boosting snake");
        }
        EXPECT_GE(compared, 8);
        EXPECT_LT(quads[1], quads[0]) << "colourless quads are left out";
        EXPECT_LT(covered[1], covered[0]);
        EXPECT_LT(covered[2], 0.98 * covered[1]) << "cut to their ink, quads cover fewer pixels";
        EXPECT_LE(inkWorst, 2);
        EXPECT_LT(double(inkDiffering), 0.002 * double(compared) * double(rgba[0].size()));
    }
}

// The floor tiles overlap (their pictures' overhang repeats their start) but each is drawn only up
// to where the next starts, through a scissor box: a few snakes lying over each other (one bent
// round, two crossing it and each other) on the floor, drawn with the tiles whole and cut, at
// phones' ratios and with multisampling, differ by a level of 255 at most and in few pixels
// (what the hidden parts let through the scene's opacity of 0.999), and the floor covers fewer
// pixels.
TEST(HiddenParts, FloorTilesCutWhereTheNextStartsMoveAPixelByALevelAtMost) {
    struct Target {
        int w, h, samples;
    };
    for (const Target t : {Target{1688, 780, 0}, Target{2532, 1170, 0}, Target{1688, 780, 4}}) {
        SCOPED_TRACE(std::to_string(t.w) + " x " + std::to_string(t.h) + ", samples " +
                     std::to_string(t.samples));
        TempDir data;
        OffscreenGame g;
        if (!g.open(t.w, t.h, 5, data.path, t.samples))
            GTEST_SKIP() << "no GLES 2 context offscreen here: " << g.error;
        g.frames(3);
        MyVonkPutta& c = *g.c;
        c.playOfflineClicked();
        ASSERT_TRUE(c.snake);
        for (int k = 0; k < 600 && !c.picturesReady(); ++k) g.frames(1);
        ASSERT_TRUE(c.picturesReady());
        g.makeLongSnake(24); // bent round by its gentle curve
        g.frames(60);        // the menu gone, the snake faded in
        const double hx = c.snake->xx, hy = c.snake->yy;
        auto lay = [&](int32_t id, double x0, double y0, double heading, int n, double bend) {
            std::vector<MyvonkDari*> pts(static_cast<size_t>(n));
            double a = heading, x = x0, y = y0;
            for (int k = n - 1; k >= 0; --k) {
                a += bend;
                x -= 30 * std::cos(a);
                y -= 30 * std::sin(a);
                pts[size_t(k)] = c.layPoint(x, y, 30 * std::cos(a), 30 * std::sin(a));
            }
            MyVonk* s = c.newSnake(id, x0, y0, id % 9, heading, std::move(pts));
            s->sp = c.nsp1;
            c.applySizeRule(*s);
            s->sep = s->wsep;
            c.snl(*s);
            s->alive_amt = 1;
        };
        lay(2, hx + 60, hy - 40, 2.2, 14, 0.0);
        lay(3, hx - 80, hy + 30, -0.4, 18, 0.08);
        plat::GlRenderer& r = g.platform->renderer();
        std::vector<uint8_t> whole, cut;
        double covered[2] = {};
        auto draw = [&](bool cutTiles, std::vector<uint8_t>& px) {
            for (auto& tile : c.bgs)
                tile->showWidth = cutTiles ? c.bgw : 0, tile->showHeight = cutTiles ? c.bgh : 0;
            r.measureCover = true;
            int w = 0, h = 0;
            ASSERT_TRUE(g.capture(px, w, h));
            r.measureCover = false;
            covered[cutTiles] = 0;
            for (const auto& d : r.coverLog())
                for (const auto& tile : c.bgs)
                    if (d.source == tile.get()) covered[cutTiles] += d.pixels;
        };
        for (int k = 0; k < 3; ++k) {
            g.frames(7);
            draw(false, whole);
            draw(true, cut);
            ASSERT_EQ(whole.size(), cut.size());
            int worst = 0;
            size_t differing = 0;
            for (size_t i = 0; i + 4 <= whole.size(); i += 4) {
                int d = 0;
                for (size_t ch = 0; ch < 3; ++ch)
                    d = std::max(d, std::abs(int(whole[i + ch]) - int(cut[i + ch])));
                worst = std::max(worst, d);
                differing += d > 0;
            }
            EXPECT_LE(worst, 1) << "frame " << k;
            EXPECT_LT(double(differing), 0.002 * double(whole.size() / 4)) << "frame " << k;
            EXPECT_LT(covered[1], 0.995 * covered[0]) << "the floor covers fewer pixels";
            EXPECT_GT(covered[1], 0.99 * double(t.w) * double(t.h)) << "and the whole screen still";
        }
    }
}

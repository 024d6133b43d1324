// The world drawing on the headless platform: zoom, camera and floor, the view rectangles, which
// snakes are drawn and how (shades, colours, blink, eyes), the edge band, labels, food batches.
#include "draw_fixture.h"

#include <algorithm>

namespace {

// Moves a snake (head and body) by (dx, dy).
void shift(MyVonk& s, double dx, double dy) {
    s.xx += dx;
    s.yy += dy;
    for (auto& p : s.pts) {
        p->xx += dx;
        p->yy += dy;
    }
}

int shadeOf(const Drawn& d) {
    return std::stoi(d.what.substr(d.what.rfind(' ') + 1));
}
int colourOf(const Drawn& d) {
    return std::stoi(d.what.substr(5, d.what.rfind(' ') - 5));
}

} // namespace

struct WorldDraw : DrawGame {
    void TearDown() override { Vonk::DummyMultiplayer = false; }

    // The body discs of the snakes drawn, head first (the drawing goes from the tail).
    std::vector<Drawn> bodiesHeadFirst() {
        std::vector<Drawn> b = only(*c->snake_batch, "body ");
        std::reverse(b.begin(), b.end());
        return b;
    }

    // Leaves only a new snake of n points, its head at the camera; the camera stays on the player.
    MyVonk& loneSnake(int n) {
        const double x = c->view_xx, y = c->view_yy;
        c->snakes.clear();
        return bodyAt(20, n, x, y, 0);
    }
};

TEST_F(WorldDraw, ZoomJumpsOnTheFirstDrawingThenEasesTowardsTheLengthsZoom) {
    MyVonk& s = startGame();
    ASSERT_EQ(c->gsc, 1.01);
    c->redraw();
    EXPECT_DOUBLE_EQ(c->gsc, 0.7);
    EXPECT_DOUBLE_EQ(c->gameholder_layer->scaleX, 0.7);

    s.sct = 56;
    c->redraw();
    EXPECT_DOUBLE_EQ(c->dgsc, 0.525);
    EXPECT_NEAR(c->gsc, 0.6998, 1e-12) << "0.0002 per drawing, whatever the frame step";
    EXPECT_DOUBLE_EQ(c->gameholder_layer->scaleY, c->gsc);
    for (int i = 0; i < 900; ++i) c->redraw();
    EXPECT_DOUBLE_EQ(c->gsc, 0.525) << "stops at the target";

    struct Case {
        int32_t sct;
        double dgsc;
    };
    for (const Case k :
         {Case{2, 0.7}, Case{20, 0.7}, Case{21, 0.35 + 0.35 / (37 / 36.0)}, Case{92, 0.35 + 0.35 / 3}}) {
        s.sct = k.sct;
        c->redraw();
        EXPECT_DOUBLE_EQ(c->dgsc, k.dgsc) << "length " << k.sct;
    }
}

TEST_F(WorldDraw, FloorScrollsWithTheCameraAndWrapsByOneTile) {
    struct Case {
        double dx, dy, bgx, bgy;
    };
    MyVonk& s = startDrawn();
    for (const Case k : {Case{700, 0, -101, 0}, Case{-700, 0, 101, 0}, Case{250, 0, -250, 0},
                         Case{0, 600, 0, -81}, Case{0, -300, 0, -219}, Case{-299, 259, 299, -259}}) {
        c->bgx = c->bgy = 0;
        shift(s, k.dx, k.dy);
        c->redraw();
        EXPECT_DOUBLE_EQ(c->bgx, k.bgx) << k.dx << ", " << k.dy;
        EXPECT_DOUBLE_EQ(c->bgy, k.bgy) << k.dx << ", " << k.dy;
        EXPECT_EQ(c->bg_layer->x, c->bgx);
        EXPECT_EQ(c->bg_layer->y, c->bgy);
        EXPECT_EQ(c->game_layer->x, -s.xx);
        EXPECT_EQ(c->game_layer->y, -s.yy);
    }
}

TEST_F(WorldDraw, RectanglesOnAn854By480ScreenAtZoom07) {
    startDrawn();
    ASSERT_EQ(c->mww2, 427);
    ASSERT_EQ(c->mhh2, 240);
    ASSERT_DOUBLE_EQ(c->gsc, 0.7);
    const double vx = c->view_xx, vy = c->view_yy;
    EXPECT_NEAR(vx - c->bpx1, 694, 0.1);
    EXPECT_NEAR(c->bpx2 - vx, 694, 0.1);
    EXPECT_NEAR(vy - c->bpy1, 426.9, 0.1);
    EXPECT_NEAR(c->bpy2 - vy, 426.9, 0.1);
    // The view the drawing showed, passed to the world, gives its food and culling boxes.
    ASSERT_TRUE(c->view_shown);
    c->viewPlayer(c->shown_view);
    EXPECT_NEAR(c->fpx2 - vx, 427 / 0.7 + 24, 1e-9);
    EXPECT_NEAR(vy - c->fpy1, 240 / 0.7 + 24, 1e-9);
    EXPECT_NEAR(c->spx2 - vx, 427 / 0.7 + 1500, 1e-9);
    EXPECT_NEAR(vy - c->spy1, 240 / 0.7 + 1500, 1e-9);
    EXPECT_DOUBLE_EQ(c->view_dist, std::hypot(vx - c->grd, vy - c->grd));
}

TEST_F(WorldDraw, ASnakeIsInViewOnlyThroughItsBodyPoints) {
    startDrawn();
    const size_t alone = only(*c->snake_batch, "body ").size();
    ASSERT_GT(alone, 0u);
    // Head 10 units inside the right edge, every body point beyond it.
    MyVonk& out = bodyAt(30, 5, c->bpx2 - 10, c->view_yy, M_PI);
    c->redraw();
    EXPECT_FALSE(out.iiv);
    EXPECT_EQ(only(*c->snake_batch, "body ").size(), alone) << "not drawn at all, head included";

    // Head beyond the edge, body reaching in: in view, and only the segments inside are drawn.
    c->snakes.erase(c->snakes.begin());
    MyVonk& in = bodyAt(31, 5, c->bpx2 + 30, c->view_yy, 0);
    c->redraw();
    EXPECT_TRUE(in.iiv);
    const std::vector<Drawn> b = only(*c->snake_batch, "body ");
    EXPECT_GT(b.size(), alone);
    for (const Drawn& d : b) EXPECT_LE(d.cx, c->bpx2 + 1e-3);
}

TEST_F(WorldDraw, BodyShadesRiseAndFallAndThePatternRepeatsAlongTheBody) {
    startDrawn();
    MyVonk& s = loneSnake(8);
    s.rbcs = {7};
    s.rbl = 1;
    c->redraw();
    std::vector<Drawn> b = bodiesHeadFirst();
    ASSERT_GE(b.size(), 14u);
    const int shades[14] = {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0, 0, 1};
    for (int j = 0; j < 14; ++j) EXPECT_EQ(shadeOf(b[size_t(j)]), shades[j]) << "segment " << j;
    for (const Drawn& d : b) EXPECT_EQ(colourOf(d), 7);

    s.rbcs = {7, 9};
    s.rbl = 2;
    c->redraw();
    b = bodiesHeadFirst();
    for (size_t j = 0; j < b.size(); ++j) EXPECT_EQ(colourOf(b[j]), j % 2 ? 9 : 7) << "segment " << j;

    // Segments are spaced by the snake's spacing along the body, head first (short steps are
    // measured in sixteenths of a unit, so the spacing comes out a little short).
    ASSERT_DOUBLE_EQ(s.sep, s.wsep);
    EXPECT_NEAR(b[0].cx, s.xx, 1e-3);
    EXPECT_NEAR(b[0].cx - b[1].cx, s.sep, 0.1);
    EXPECT_NEAR(b[5].cx - b[6].cx, s.sep, 0.1);
}

TEST_F(WorldDraw, BodyDiscsTurnWithTheBody) {
    startDrawn();
    for (double heading : {0.0, M_PI / 4, 2.0, -1.2}) {
        c->snakes.clear();
        MyVonk& s = bodyAt(20, 6, c->view_xx, c->view_yy, heading);
        c->redraw();
        const std::vector<Drawn> b = bodiesHeadFirst();
        ASSERT_GT(b.size(), 10u);
        // Each step runs from the head towards the tail; the disc is turned along it (short steps
        // take their heading from the table in eighths of a unit).
        const double along = std::atan2(-std::sin(heading), -std::cos(heading));
        for (size_t j = 1; j < b.size(); ++j) {
            const double turn = std::remainder(b[j].rot - along, 2 * M_PI);
            EXPECT_NEAR(turn, 0, 0.03) << "heading " << heading << ", segment " << j;
        }
        EXPECT_NEAR(std::remainder(b[0].rot - s.ang, 2 * M_PI), 0, 1e-3)
            << "the head takes the snake's heading";
    }
}

TEST_F(WorldDraw, TheDrawnBodyFollowsTheDrawnLengthAndSpacingEases) {
    startDrawn();
    MyVonk& s = loneSnake(8);
    // Drawn: half a link from the head to the first curve's end, then a link per body point of
    // the drawn length, then one sample more; head and tail end are segments of their own.
    auto expected = [&](double links) { return (21 + links * 42) / s.sep + 2; };
    c->redraw();
    EXPECT_NEAR(double(bodiesHeadFirst().size()), expected(7), 1.5) << "all 8 points";
    s.cfl = 4;
    c->redraw();
    EXPECT_NEAR(double(bodiesHeadFirst().size()), expected(4.25), 1.5) << "a drawn length of 4";
    s.cfl = 4.5;
    c->redraw();
    EXPECT_NEAR(double(bodiesHeadFirst().size()), expected(4.75), 1.5) << "a drawn length of 4.5";

    s.wsep = s.sep + 1;
    const double before = s.sep;
    c->redraw();
    EXPECT_DOUBLE_EQ(s.sep, before + 0.003);
}

TEST_F(WorldDraw, DeathBlinkFactorOverTheFade) {
    startDrawn();
    MyVonk& s = loneSnake(6);
    s.dead = true;
    struct Case {
        double amt, f;
    };
    for (const Case k : {Case{0, 0}, Case{0.5, 0.6}, Case{1, 0},
                         Case{0.25, (0.3 + 0.3 * std::sqrt(0.5)) * std::sqrt(0.5)}}) {
        s.dead_amt = k.amt;
        c->redraw();
        const std::vector<Drawn> g = only(*c->snake_add_batch, "glow ");
        ASSERT_FALSE(g.empty()) << k.amt;
        // The last glow drawn is segment 0, in the first colour of the pattern.
        EXPECT_EQ(g.back().what, "glow " + std::to_string(s.cv));
        EXPECT_NEAR(g.back().alpha, k.f * (0.6 + 0.4 * std::cos(-15 * k.amt)), 0.5 / 255 + 1e-9) << k.amt;
        const size_t bodies = only(*c->snake_batch, "body ").size();
        EXPECT_EQ(g.size(), (bodies + 2) / 3) << "every third segment";
    }
}

TEST_F(WorldDraw, BoostGlowsEveryThirdSegmentAndLightensTheShadows) {
    startDrawn();
    MyVonk& s = loneSnake(6);
    c->redraw();
    EXPECT_TRUE(only(*c->snake_add_batch, "glow ").empty());
    const double shadowCalm = only(*c->snake_batch, "shadow").front().alpha;
    s.tsp = s.msp; // full boost
    s.sfr = 0;
    c->redraw();
    const std::vector<Drawn> g = only(*c->snake_add_batch, "glow ");
    ASSERT_FALSE(g.empty());
    EXPECT_NEAR(g.back().alpha, 1.0, 0.5 / 255) << "a x b x (0.5 + 0.5 cos 0)";
    const std::vector<Drawn> body = bodiesHeadFirst();
    EXPECT_NEAR(g.back().w, 1.5 * body[0].w * 96 / 64, 0.01) << "1.5 times the segment scale";
    // Segments 0, 3, 6, ... glow, and only they: drawn from the tail, so the last is segment 0.
    ASSERT_EQ(g.size(), (body.size() + 2) / 3);
    for (size_t k = 0; k < g.size(); ++k) {
        const Drawn& glow = g[g.size() - 1 - k];
        EXPECT_NEAR(glow.cx, body[3 * k].cx, 1e-3) << "glow " << k;
        EXPECT_NEAR(glow.cy, body[3 * k].cy, 1e-3) << "glow " << k;
    }
    EXPECT_LT(only(*c->snake_batch, "shadow").front().alpha, shadowCalm);
}

TEST_F(WorldDraw, EyesSitAheadOfTheHeadWithPupilsOnTop) {
    MyVonk& s = startDrawn();
    s.ehang = 0; // looking along +x
    s.rex = 1.5, s.rey = 0;
    c->redraw();
    const std::vector<Drawn> e = only(*c->snake_batch, "eye");
    ASSERT_EQ(e.size(), 4u);
    const double sc = s.sc;
    // Left white (above the head on screen), right white, left pupil, right pupil.
    EXPECT_NEAR(e[0].cx, s.xx + 6 * sc, 1e-3);
    EXPECT_NEAR(e[0].cy, s.yy - (6 * sc + 0.5), 1e-3);
    EXPECT_NEAR(e[1].cy, s.yy + (6 * sc + 0.5), 1e-3);
    EXPECT_NEAR(e[0].w, 12 * sc, 1e-3);
    EXPECT_NEAR(e[2].w, 7 * sc, 1e-3);
    EXPECT_NEAR(e[2].cx, s.xx + 6 * sc + 0.5 + 1.5 * sc, 1e-3);
    EXPECT_NEAR(e[2].cy, s.yy - 6 * sc, 1e-3);
    EXPECT_EQ(e[0].rgb, 0xBFBFBFu) << "white at 0.75";
    EXPECT_EQ(e[2].rgb, 0x000000u) << "black pupils";
    EXPECT_NEAR(e[2].alpha, 1, 1e-9);
}

TEST_F(WorldDraw, EdgeBandOnlyWithin4000UnitsOfTheEdge) {
    MyVonk& s = startDrawn();
    struct Case {
        double fromEdge;
        size_t quads;
    };
    for (const Case k : {Case{3999, 41}, Case{4000, 0}, Case{0, 41}, Case{-500, 41}, Case{12000, 0}}) {
        shift(s, c->grd + (c->grd - k.fromEdge) - s.xx, c->grd - s.yy);
        c->redraw();
        const std::vector<Drawn> b = only(*c->snake_batch, "border");
        ASSERT_EQ(b.size(), k.quads) << k.fromEdge;
        if (b.empty()) continue;
        EXPECT_EQ(read(*c->snake_batch).back().what, "border") << "drawn after every snake";
        // The middle piece covers 1200 units outwards from the deadly edge, 240 wide.
        const Drawn& m = b[20];
        EXPECT_NEAR(std::hypot(m.cx - c->grd, m.cy - c->grd), c->grd98 + 600, 0.05);
        EXPECT_NEAR(std::atan2(m.cy - c->grd, m.cx - c->grd), c->view_ang, 1e-6);
        EXPECT_NEAR(m.w, 1200, 0.01);
        EXPECT_EQ(m.rgb, 0xFFFFFFu);
    }
}

TEST_F(WorldDraw, NameLabelsOnlyInTheOnlineLook) {
    MyVonk& s = startDrawn();
    s.nick = "Ann";
    c->redraw();
    EXPECT_EQ(text(*c->snake_batch), "") << "offline";

    Vonk::DummyMultiplayer = true;
    c->redraw();
    EXPECT_EQ(text(*c->snake_batch), "Ann");
    EXPECT_EQ(read(*c->snake_batch).front().what, "glyph A") << "labels lie under the bodies";
    const Drawn a = only(*c->snake_batch, "glyph ").front();
    EXPECT_NEAR(a.alpha, 0.8, 0.5 / 255);
    EXPECT_GT(a.cy, s.yy + 30 + 13 * s.sc - 1) << "below the head";

    s.na = 0; // faded out
    c->redraw();
    EXPECT_EQ(text(*c->snake_batch), "");
}

TEST_F(WorldDraw, SectorBatchesShowInViewAndAreRebuiltWhenAPelletLeaves) {
    startGame();
    c->snake->alive_amt = 1;
    c->foods.clear();
    c->foods_cm1 = -1;
    c->redraw();
    // Two grown pellets in one sector, one in a sector far out of view.
    const double x = c->view_xx, y = c->view_yy;
    auto pellet = [&](double px, double py) -> Mydtem& {
        Mydtem& f = c->newFood(px, py, 10, false, 3);
        f.sx = toInt32(px / c->sector_size);
        f.sy = toInt32(py / c->sector_size);
        f.fr = 1;
        f.rad = 1;
        c->fileFood(f);
        return f;
    };
    Mydtem& a = pellet(x + 5, y + 5);
    Mydtem& b = pellet(x + 9, y + 9);
    pellet(x + 5000, y);
    ASSERT_EQ(c->food_batches.size(), 2u);
    MyVonktems& near = *a.food_batch;
    MyVonktems& far = *c->foods[2]->food_batch;
    ASSERT_EQ(&near, b.food_batch);
    EXPECT_EQ(near.batch->numQuads(), 2);
    EXPECT_EQ(near.batch->blend, plat::BlendMode::Add);
    c->redraw();
    EXPECT_TRUE(near.shown && near.batch->visible);
    EXPECT_FALSE(far.shown || far.batch->visible);
    EXPECT_EQ(only(*near.batch, "pellet ").front().what, "pellet 3");

    // One pellet eaten: its batch is drawn again from the pellet still filed in it.
    a.eaten = true;
    c->leaveFoodBatch(a);
    const uint32_t farVersion = far.batch->version;
    c->redraw();
    EXPECT_FALSE(near.regenerating);
    EXPECT_EQ(near.batch->numQuads(), 1);
    EXPECT_NEAR(only(*near.batch, "pellet ").front().cx, b.rx - near.xx, 1e-3);
    EXPECT_EQ(far.batch->version, farVersion) << "a resting batch is not touched";

    // The last one gone: the batch is released.
    c->leaveFoodBatch(b);
    c->redraw();
    EXPECT_FALSE(near.used || near.shown || near.batch->visible);
    EXPECT_EQ(near.batch->numQuads(), 0);
    EXPECT_FALSE(c->any_regenerating);
}

TEST_F(WorldDraw, WithoutAPlayerTheCameraStaysAndTheSnakeBatchesEmpty) {
    startDrawn();
    const double vx = c->view_xx, g = c->gsc, b1 = c->bpx1;
    c->RestartVonkGame();
    c->redraw();
    EXPECT_EQ(c->view_xx, vx);
    EXPECT_EQ(c->bpx1, b1);
    EXPECT_EQ(c->gsc, 1.01) << "the reset's zoom waits for the next game";
    (void)g;
    EXPECT_EQ(c->snake_batch->numQuads(), 0);
    EXPECT_EQ(c->length_batch->numQuads(), 0);
}

TEST_F(WorldDraw, SkinChooserHoldsTheScaleAtOneAndShowsTheSnakeRightOfCentre) {
    c->openSkinChooser();
    ASSERT_TRUE(c->choosing_skin);
    c->redraw();
    EXPECT_DOUBLE_EQ(c->view_xx, c->snake->xx - 104);
    EXPECT_EQ(c->gsc, 1);
    EXPECT_EQ(c->dgsc, 1);
    c->redraw();
    EXPECT_DOUBLE_EQ(c->gameholder_layer->scaleX, 0.9998) << "one easing step below 1";
    EXPECT_GT(only(*c->snake_batch, "body ").size(), 0u);
}

// The controls of the chosen scheme are shown at a game's start; the joystick's knob follows.
TEST_F(GameWorld, ControlImagesFollowTheScheme) {
    c->joystick_ii = std::make_shared<plat::Image>();
    c->joystick_bg_ii = std::make_shared<plat::Image>();
    c->boost_ii = std::make_shared<plat::Image>();
    c->jsx = -300;
    c->jsy = 120;
    c->control_mode = ControlScheme::Joystick;
    MyVonk& s = startGame();
    EXPECT_TRUE(c->joystick_ii->visible);
    EXPECT_TRUE(c->joystick_bg_ii->visible);
    EXPECT_TRUE(c->boost_ii->visible);
    EXPECT_EQ(c->joystick_ii->x, -300);
    // Steering with the joystick moves the knob 24 units towards the pointer.
    c->xm = -300;
    c->ym = 220;
    c->steerPlayer();
    c->applyCommand(s);
    EXPECT_NEAR(c->joystick_ii->x, -300, 1e-9);
    EXPECT_NEAR(c->joystick_ii->y, 144, 1e-9);
    EXPECT_NEAR(s.wang, M_PI / 2, 1e-12);
    EXPECT_NEAR(s.eang, M_PI / 2, 1e-12);
    c->control_mode = ControlScheme::Finger;
    startGame();
    EXPECT_FALSE(c->joystick_ii->visible);
    EXPECT_FALSE(c->boost_ii->visible);
}

// A new cell batch joins the food layer; a new game empties the moving pellets' batch.
TEST_F(GameWorld, CellBatchesJoinTheFoodLayerAndANewGameEmptiesTheMovingFood) {
    startGame();
    Mydtem& f = c->newFood(1000, 1000, 8, false, 0);
    f.sx = f.sy = 2;
    c->fpx1 = c->fpy1 = 0;
    c->fpx2 = c->fpy2 = 5000;
    setStep(2);
    for (int k = 0; k < 100 && f.fr < 1; ++k) c->updateFood();
    ASSERT_NE(f.food_batch, nullptr);
    EXPECT_TRUE(c->food_layer->contains(f.food_batch->batch.get()));
    c->newFood(1100, 1100, 8, false, 0);
    c->updateFood();
    EXPECT_GT(c->moving_food_batch->numQuads(), 0) << "a growing pellet in view is drawn on its own";
    c->RestartVonkGame();
    EXPECT_EQ(c->moving_food_batch->numQuads(), 0);
}

// Touch steering: point conversion, boost zone, dead spot and the three schemes.
#include "input/controls_fixture.h"

#include <cmath>

namespace {

// The pivot is the middle of the left edge, so the picture turns about its tail and not about its
// centre.
plat::ImagePtr arrowImage() {
    auto tex = plat::makeTexture(std::make_shared<plat::Bitmap>(84, 84));
    auto im = std::make_shared<plat::Image>(plat::SubTexture{tex, 0, 0, 84, 84});
    im->pivotX = 1;
    im->pivotY = 42;
    return im;
}

} // namespace

// A stage point is multiplied by 480 / stage height, and doubled first when is_mac is set. On a
// 1080 high stage, x = 960 gives 426.67, and so does x = 480 with is_mac.
TEST(TouchPoints, ConvertToRootUnits) {
    struct Case {
        int w, hgt;
        bool mac;
        double sx, sy, rx, ry;
    } cases[] = {
        {854, 480, false, 100, 50, 100, 50},
        {854, 480, true, 100, 50, 200, 100},
        {1920, 1080, false, 960, 540, 960 * 480.0 / 1080, 240},
        {1920, 1080, true, 480, 270, 960 * 480.0 / 1080, 240},
    };
    for (const Case& k : cases) {
        GameHarness h(k.w, k.hgt);
        MyVonkPutta& c = h.start();
        c.is_mac = k.mac;
        double x = 0, y = 0;
        ASSERT_TRUE(c.touchToRoot({1, k.sx, k.sy}, x, y));
        EXPECT_NEAR(x, k.rx, 1e-9) << k.w << (k.mac ? " mac" : "");
        EXPECT_NEAR(y, k.ry, 1e-9);
        // One non-finite coordinate is enough to refuse the whole point, whichever of the two it
        // is.
        EXPECT_FALSE(c.touchToRoot({1, std::nan(""), 3}, x, y));
        EXPECT_FALSE(c.touchToRoot({1, 3, INFINITY}, x, y));
    }
}

TEST_F(ControlsTest, TouchesDuringTheFirstEightFramesAreIgnored) {
    GameHarness fresh;
    MyVonkPutta& f = fresh.start();
    f.control_mode = ControlScheme::Finger;
    f.snake = &f.snake_pool.acquire();
    *f.snake = MyVonk();
    fresh.frames(5); // ccfr below 8
    fresh.stage().touchBegin(1, 500, 300);
    EXPECT_FALSE(f.control_touch_down);
    fresh.stage().touchMove(1, 600, 300);
    fresh.stage().touchEnd(1, 600, 300);
    EXPECT_EQ(f.xm, 0);
    fresh.frames(5);
    fresh.stage().touchBegin(2, 500, 300);
    EXPECT_TRUE(f.control_touch_down);
}

// The zone is a circle whose rim is outside: a touch boosts only when it is strictly nearer than
// 140 units. A touch on the rim is left to the steering of the scheme.
TEST_F(ControlsTest, BoostZoneEndsAt140Units) {
    const double bx = c->mww2 + c->bsx, by = c->mhh2 + c->bsy; // (754, 380)
    for (int mode : {2, 3}) {
        player(mode);
        begin(1, bx - 140, by);
        EXPECT_FALSE(c->boosting) << "exactly 140 units away, scheme " << mode;
        end(1, bx - 140, by);
        // In scheme 2 the rim touch made an arrow, which lives on after its finger lifts. Fading
        // from at most 0.85 at 0.02 a frame takes about 43 frames, so 60 are enough.
        h.frames(60); // let any arrow fade out
        begin(2, bx - 139.999, by);
        EXPECT_TRUE(c->boosting) << "scheme " << mode;
        EXPECT_EQ(c->boost_touch_id, 2);
        EXPECT_FALSE(c->control_touch_down);
        end(2, bx - 139.999, by);
        EXPECT_FALSE(c->boosting);
        h.frames(60);
    }
    // The finger scheme has no boost at all.
    player(1);
    begin(3, bx, by);
    EXPECT_FALSE(c->boosting);
    EXPECT_TRUE(c->control_touch_down);
}

// boostButtonStagePoint has to undo exactly what touchToRoot does. Root (754, 380) is stage
// (1696.5, 855) at this scale, or half of that with is_mac, and the real touch handler must then
// accept the point as a boost.
TEST(TouchPoints, BoostButtonStagePointHitsTheBoostZone) {
    for (bool mac : {false, true}) {
        GameHarness h(1920, 1080);
        MyVonkPutta& c = h.start();
        c.force_game_scale = 480.0 / 1080;
        c.is_mac = mac;
        c.mww2 = 427;
        c.mhh2 = 240;
        c.bsx = 327;
        c.bsy = 140;
        h.frames(10);
        c.snake = &c.snake_pool.acquire();
        *c.snake = MyVonk();
        const plat::TouchPoint p = c.boostButtonStagePoint(77);
        double x = 0, y = 0;
        ASSERT_TRUE(c.touchToRoot(p, x, y));
        EXPECT_NEAR(x, 754, 1e-9);
        EXPECT_NEAR(y, 380, 1e-9);
        h.stage().touchBegin(p.id, p.x, p.y);
        EXPECT_TRUE(c.boosting);
        EXPECT_EQ(c.boost_touch_id, 77);
    }
}

// Boosting belongs to one touch id at a time. The second touch takes it over, so lifting the first
// no longer matches the stored id and changes nothing; only lifting the second stops the boost.
TEST_F(ControlsTest, BoostFollowsTheNewerTouch) {
    player(2);
    const double bx = c->mww2 + c->bsx, by = c->mhh2 + c->bsy;
    begin(1, bx, by);
    begin(2, bx + 5, by);
    EXPECT_EQ(c->boost_touch_id, 2);
    end(1, bx, by);
    EXPECT_TRUE(c->boosting);
    end(2, bx, by);
    EXPECT_FALSE(c->boosting);
}

TEST_F(ControlsTest, BoostButtonOpacity) {
    c->boost_ii = std::make_shared<plat::Image>();
    player(2);
    c->boost_a = 0; // as a reset leaves it
    h.frames(1);
    // The opacity stays within 0.3 at rest and 0.6 when pressed. From 0 the first frame lands on
    // the lower limit straight away, without climbing to it in steps of 0.1.
    EXPECT_DOUBLE_EQ(c->boost_a, 0.3);
    begin(1, c->mww2 + c->bsx, c->mhh2 + c->bsy);
    h.frames(1); // vfr 2: +0.1
    EXPECT_NEAR(c->boost_a, 0.4, 1e-12);
    h.frames(10);
    EXPECT_DOUBLE_EQ(c->boost_a, 0.6);
    EXPECT_DOUBLE_EQ(c->boost_ii->alpha, 0.6);
    end(1, 0, 0);
    h.frames(10);
    EXPECT_DOUBLE_EQ(c->boost_a, 0.3);
    EXPECT_DOUBLE_EQ(c->boost_ii->alpha, 0.3);
}

// The spot has a radius of 40 units and its rim is outside: y = 71.9 is 39.9 from the centre and
// is swallowed, y = 72 is not. The spot is tested before the buttons, so the button beneath it
// gets nothing.
TEST_F(ControlsTest, TopDeadSpotSwallowsTouchesInAGame) {
    int clicks = 0;
    testButton(400, 40, 60, 40, &clicks); // covers the dead spot at (427, 32)
    player(2);
    tap(1, 427, 71.9);
    EXPECT_EQ(c->finger_count, 0);
    EXPECT_EQ(clicks, 0) << "not even a button takes it";
    tap(2, 427, 72); // exactly 40 units away
    // The finger is already up, but its arrow still counts until it has faded out.
    EXPECT_EQ(c->finger_count, 1);
    EXPECT_EQ(clicks, 1);
    // Without a living snake the spot is an ordinary place.
    h.frames(60);
    c->snake->dead = true;
    tap(3, 427, 50);
    EXPECT_EQ(clicks, 2);
}

// The target is snapped to the nearest multiple of 3 in root units before the centre (427, 240) is
// taken off: 500 becomes 501, 100 becomes 99 and 300 stays. In this scheme the newest touch
// steers, and calls with an older id are ignored.
TEST_F(ControlsTest, FingerSchemeNewTouchTakesOver) {
    player(1);
    begin(1, 500, 300);
    EXPECT_EQ(c->xm, 501 - 427);
    EXPECT_EQ(c->ym, 300 - 240);
    begin(2, 200, 100);
    EXPECT_EQ(c->control_touch_id, 2);
    EXPECT_EQ(c->xm, 201 - 427);
    EXPECT_EQ(c->ym, 99 - 240);
    move(1, 700, 400); // the first finger no longer steers
    EXPECT_EQ(c->xm, 201 - 427);
    end(1, 700, 400);
    EXPECT_TRUE(c->control_touch_down);
    move(2, 260, 130);
    EXPECT_EQ(c->xm, 261 - 427);
    end(2, 260, 130);
    EXPECT_FALSE(c->control_touch_down);
    EXPECT_EQ(c->xm, 261 - 427) << "the last target stays";
    // Halves round up, also below zero.
    begin(3, 427, -4.5);
    // -4.5 / 3 is -1.5, which rounds up to -1 and gives -3; below, 4.5 / 3 is 1.5, which rounds up
    // to 2 and gives 6.
    EXPECT_EQ(c->ym, -3 - 240);
    begin(4, 427, 4.5);
    EXPECT_EQ(c->ym, 6 - 240);
}

// The joystick scheme with a finger down when the game restarts: that finger is let go, and the
// next one steers.
TEST_F(ControlsTest, AfterARestartWithAFingerDownTheNextFingerSteers) {
    c->joystick_ii = std::make_shared<plat::Image>();
    player(3);
    begin(1, 300, 200);
    ASSERT_TRUE(c->control_touch_down);
    ASSERT_EQ(c->control_touch_id, 1);
    c->RestartVonkGame();
    player(3);
    begin(2, 600, 100);
    EXPECT_TRUE(c->control_touch_down);
    EXPECT_EQ(c->control_touch_id, 2) << "the new finger steers";
    EXPECT_NEAR(c->ym, 100 - c->mhh2, 3) << "towards it (the target is kept to 3 units)";
}

TEST_F(ControlsTest, JoystickAtItsCentre) {
    c->joystick_ii = std::make_shared<plat::Image>();
    player(3);
    const double cx = c->mww2 + c->jsx, cy = c->mhh2 + c->jsy; // (90, 390)
    begin(1, cx, cy);
    EXPECT_EQ(c->xm, c->jsx);
    EXPECT_EQ(c->ym, c->jsy);
    move(1, cx, cy);
    // With no offset from the centre the angle comes out as 0, so the knob goes 24 units to the
    // right instead of staying in the middle.
    EXPECT_DOUBLE_EQ(c->joystick_ii->x, c->jsx + 24);
    EXPECT_DOUBLE_EQ(c->joystick_ii->y, c->jsy);
    // Anywhere else: always 24 units out towards the finger.
    move(1, cx, cy - 300);
    EXPECT_NEAR(c->joystick_ii->x, c->jsx, 1e-9);
    EXPECT_NEAR(c->joystick_ii->y, c->jsy - 24, 1e-9);
    // A second touch does not take over while the first is down.
    begin(2, 600, 100);
    // This is the opposite of the finger scheme: here the first touch keeps the stick until it
    // lifts.
    EXPECT_EQ(c->control_touch_id, 1);
    EXPECT_EQ(c->ym, c->jsy - 300);
    end(1, cx, cy - 300);
    EXPECT_FALSE(c->control_touch_down);
    EXPECT_NEAR(c->joystick_ii->y, c->jsy - 24, 1e-9) << "the knob stays off-centre";
}

// The arrow is steered by how far the finger has moved, not by where it is. A touch puts the tip
// 39 units out on the present heading, so touching alone does not turn the snake.
TEST_F(ControlsTest, ArrowSchemeOneFingerAtATime) {
    int clicks = 0;
    testButton(80, 80, 60, 60, &clicks);
    player(2);
    begin(1, 500, 300);
    ASSERT_EQ(c->finger_count, 1);
    const MyVonkVelu& f = c->fingers[0];
    EXPECT_DOUBLE_EQ(f.xx, 39); // on the heading, 39 units out
    EXPECT_DOUBLE_EQ(f.yy, 0);
    EXPECT_EQ(c->xm, 39);
    EXPECT_EQ(c->twang, 0);
    move(1, 500, 340); // the tip follows the finger's displacement
    EXPECT_DOUBLE_EQ(c->fingers[0].yy, 40);
    // The tip is at (39, 40), but the target is snapped to multiples of 3, so 40 becomes 39 and
    // the heading is exactly 45 degrees.
    EXPECT_EQ(c->ym, 39);
    EXPECT_DOUBLE_EQ(c->twang, std::atan2(39.0, 39.0));

    begin(2, 100, 100); // on a button, and ignored altogether
    EXPECT_EQ(c->finger_count, 1);
    EXPECT_EQ(c->ym, 39);
    end(2, 100, 100);
    EXPECT_EQ(clicks, 0);
    begin(3, c->mww2 + c->bsx, c->mhh2 + c->bsy); // the boost zone still works
    EXPECT_TRUE(c->boosting);
    end(3, 0, 0);

    h.frames(20); // the arrow reaches full opacity
    EXPECT_DOUBLE_EQ(c->fingers[0].a, 0.85);
    const double heading = c->twang;
    end(1, 500, 340);
    EXPECT_TRUE(c->fingers[0].dead);
    // On release the arrow keeps its direction as a unit vector, and the snake keeps its heading
    // while the arrow fades.
    EXPECT_DOUBLE_EQ(c->fingers[0].avx, std::cos(heading));
    EXPECT_DOUBLE_EQ(c->twang, heading);
    int fading = 0;
    // The limit of 200 turns an arrow that never fades into a failed check instead of an endless
    // loop.
    while (c->finger_count > 0 && fading < 200) {
        h.frames(1);
        ++fading;
    }
    // 0.85 / 0.02 is 42.5, so the arrow should go on the 43rd frame; one frame either way is
    // allowed for rounding.
    EXPECT_GE(fading, 42); // 0.85 at 0.02 a frame
    EXPECT_LE(fading, 44);
    EXPECT_EQ(c->cur_finger, -1);

    begin(4, 300, 300); // a new arrow starts on the current heading, 39 units at the zoom of now
    ASSERT_EQ(c->finger_count, 1);
    EXPECT_NEAR(c->fingers[0].xx, 39 * c->gsc * std::cos(heading), 1e-12);
    EXPECT_NEAR(c->fingers[0].yy, 39 * c->gsc * std::sin(heading), 1e-12);
}

TEST_F(ControlsTest, ArrowsAreDrawnAndDroppedAfterDeath) {
    c->arrow_ii = arrowImage();
    c->arrow_add_ii = arrowImage();
    auto s = player(2);
    begin(1, 500, 300);
    c->drawArrows();
    EXPECT_EQ(c->arrow_batch->numQuads(), 1);
    // The glow batch stays empty while tsp (0) is not above fsp (5).
    EXPECT_EQ(c->arrow_add_batch->numQuads(), 0);
    s->tsp = 10; // faster than fsp: the arrow glows
    h.frames(5);
    EXPECT_GT(c->fingers[0].accel_a, 0);
    c->drawArrows();
    // Still one quad after a second draw: each call fills the batches anew and does not add to the
    // last picture.
    EXPECT_EQ(c->arrow_batch->numQuads(), 1);
    EXPECT_EQ(c->arrow_add_batch->numQuads(), 1);
    EXPECT_EQ(c->arrow_ii->color, 0x33CC99u) << "tinted in the snake's arrow colour";
    EXPECT_DOUBLE_EQ(c->arrow_ii->scaleX, 0.5 + 0.25 * c->fingers[0].accel_a);

    s->dead = true;
    // Clearing up takes two draws. The first drops the fingers but leaves had_fingers set; the
    // second finds the flag, leaves both batches empty and lowers it. Without that second pass the
    // last arrow could stay on screen.
    c->drawArrows();
    EXPECT_EQ(c->finger_count, 0);
    EXPECT_TRUE(c->had_fingers);
    c->drawArrows();
    EXPECT_EQ(c->arrow_batch->numQuads(), 0);
    EXPECT_EQ(c->arrow_add_batch->numQuads(), 0);
    EXPECT_FALSE(c->had_fingers);
    // A dead snake steers nothing and boosts nothing.
    tap(2, 500, 300);
    begin(3, c->mww2 + c->bsx, c->mhh2 + c->bsy);
    EXPECT_EQ(c->finger_count, 0);
    EXPECT_FALSE(c->boosting);
}

// The snake is alive here, so choosing_skin alone must block both the steering touch and the boost
// touch.
TEST_F(ControlsTest, NoSteeringWhileChoosingSkin) {
    player(2);
    c->choosing_skin = true;
    begin(1, 500, 300);
    begin(2, c->mww2 + c->bsx, c->mhh2 + c->bsy);
    EXPECT_EQ(c->finger_count, 0);
    EXPECT_FALSE(c->boosting);
    EXPECT_FALSE(c->control_touch_down);
}

TEST_F(ControlsTest, WorldResetLetsGoOfTouchesButKeepsTheTarget) {
    player(2);
    begin(1, c->mww2 + c->bsx, c->mhh2 + c->bsy);
    begin(2, 500, 340);
    h.frames(3);
    ASSERT_TRUE(c->boosting);
    ASSERT_EQ(c->finger_count, 1);
    const double xm = c->xm, ym = c->ym, twang = c->twang;
    c->RestartVonkGame();
    EXPECT_FALSE(c->boosting);
    EXPECT_EQ(c->boost_a, 0);
    EXPECT_FALSE(c->control_touch_down);
    EXPECT_EQ(c->finger_count, 0);
    EXPECT_EQ(c->cur_finger, -1);
    EXPECT_EQ(c->xm, xm);
    EXPECT_EQ(c->ym, ym);
    EXPECT_EQ(c->twang, twang);
    EXPECT_EQ(c->control_mode, ControlScheme::Arrow);
    // Later moves and ends of those touches change nothing.
    move(2, 100, 100);
    end(2, 100, 100);
    end(1, 0, 0);
    EXPECT_EQ(c->xm, xm);
}

// Each scheme turns its steering target into the player's command at the world's step: a
// command only when the target moved, the arrow's heading, the finger's way past a dead centre
// of 16 units, the joystick's way from its centre (its knob follows).
TEST_F(ControlsTest, SchemesTurnTheTargetIntoTheCommand) {
    c->joystick_ii = std::make_shared<plat::Image>();
    struct Case {
        int32_t mode;
        double xm, ym;
        double heading; // NaN: no new wish
    } cases[] = {
        {1, 16, 0, kNaN},
        {1, 16, 1, std::atan2(1, 16)},
        {1, 0, -16, kNaN},
        {1, -11, -12, std::atan2(-12, -11)},
        {2, 5, 0, 2.5}, // the arrow's heading, wherever the target is
        {3, -300, 220, std::atan2(220 - 150, -300 + 337)},
    };
    for (const Case& k : cases) {
        c->control_mode = ControlScheme(k.mode);
        MyVonk& s = *(c->startSinglePlayer(), c->snake);
        c->followPlayer(); // the arrow points the new snake's way
        EXPECT_EQ(c->twang, s.ang);
        c->jsx = -337, c->jsy = 150;
        c->twang = 2.5;
        c->xm = k.xm, c->ym = k.ym;
        const uint32_t seq = c->command.seq;
        c->steerPlayer();
        EXPECT_EQ(s.cmd.seq, seq + 1) << k.mode;
        if (std::isnan(k.heading))
            EXPECT_TRUE(std::isnan(s.cmd.heading)) << k.xm << ", " << k.ym;
        else
            EXPECT_DOUBLE_EQ(s.cmd.heading, k.heading) << k.mode << ": " << k.xm << ", " << k.ym;
        c->steerPlayer();
        EXPECT_EQ(s.cmd.seq, seq + 1) << "the same target: no new command";
        if (k.mode == 3) {
            EXPECT_DOUBLE_EQ(c->joystick_ii->x, c->jsx + 24 * std::cos(k.heading));
            EXPECT_DOUBLE_EQ(c->joystick_ii->y, c->jsy + 24 * std::sin(k.heading));
        }
        c->choosing_skin = true;
        c->xm += 50;
        c->steerPlayer();
        EXPECT_EQ(s.cmd.seq, seq + 1) << "the chooser holds the snake still";
        c->choosing_skin = false;
    }
}

// The boost touch presses and lets go of the boost button of the player's command; the snake
// boosts from the next step on.
TEST_F(ControlsTest, BoostTouchIsTheCommandsBoost) {
    c->control_mode = ControlScheme::Arrow;
    c->startSinglePlayer();
    MyVonk& s = *c->snake;
    s.last_poop_tm = 1e12; // no payment for the boost ends it
    begin(1, c->mww2 + c->bsx, c->mhh2 + c->bsy);
    EXPECT_TRUE(s.cmd.boost);
    EXPECT_FALSE(s.accelerating) << "not before the world's step";
    h.frames(1);
    EXPECT_TRUE(s.accelerating);
    end(1, c->mww2 + c->bsx, c->mhh2 + c->bsy);
    EXPECT_FALSE(s.cmd.boost);
    h.frames(1);
    EXPECT_FALSE(s.accelerating);
}

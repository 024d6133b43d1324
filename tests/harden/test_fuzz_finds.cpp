// What the fuzzers found, each kept as the smallest case that showed it.
#include "support/game_checks.h"
#include "support/game_fixture.h"

#include <limits>

namespace {

// A game on the headless platform, started as the play button starts it, fingers counted.
struct Playing {
    GameHarness g;
    MyVonkPutta* c = nullptr;
    explicit Playing(int32_t scheme) {
        c = &g.start();
        g.frames(10);
        c->control_mode = scheme;
        c->startSinglePlayer();
        g.frames(5);
    }
};

// Found by fuzz_touch: in the arrow scheme a drag adds the finger's travel to where the arrow
// started, so a point near the largest double made the steering target infinite and the snake's
// heading lost. Far points now keep their side of the screen but not their distance.
TEST(FuzzFinds, DragToAHugeFinitePointKeepsTheSteeringFinite) {
    const double huge = std::numeric_limits<double>::max();
    const double points[][2] = {{huge, huge}, {-huge, 10}, {10, -huge}, {1e300, -1e300}, {4294967296.5, 2147483648.0}};
    for (int32_t scheme : {1, 2, 3}) {
        Playing play(scheme);
        MyVonkPutta& c = *play.c;
        plat::HeadlessStage& st = play.g.stage();
        for (const auto& p : points) {
            st.touchBegin(1, 100, 100);
            st.touchMove(1, p[0], p[1]);
            play.g.frames(3);
            st.touchMove(1, -p[0], -p[1]);
            play.g.frames(3);
            EXPECT_EQ(checks::anyProblem(c), "") << "scheme " << scheme << " at " << p[0] << ", " << p[1];
            ASSERT_TRUE(c.snake);
            EXPECT_TRUE(std::isfinite(c.snake->wang) && std::isfinite(c.snake->ang)) << "scheme " << scheme;
            st.touchEnd(1, p[0], p[1]);
            play.g.frames(40);
            EXPECT_EQ(c.finger_count, 0) << "the finger lifted, its arrow faded";
            EXPECT_FALSE(c.control_touch_down);
        }
    }
}

// The side of a far touch still counts: a drag far to the right steers to the right.
TEST(FuzzFinds, FarPointStillSteersItsWay) {
    Playing play(1);
    MyVonkPutta& c = *play.c;
    play.g.stage().touchBegin(1, 1e300, 240);
    play.g.frames(30);
    EXPECT_NEAR(c.snake->wang, 0, 1e-3) << "heading to +x, to the right";
    play.g.stage().touchEnd(1, 1e300, 240);
}

} // namespace

namespace {

// Found by fuzz_touch: in the finger scheme a touch held while the snake died stays the
// steering touch. When a later begin comes with the same id (the platform lost its end, as a
// mouse button let go outside the window can) and lands on a menu button, its end was taken as
// the steering touch's end and never reached the buttons: the button stayed pressed.
TEST(FuzzFinds, SteeringTouchEndingOnAButtonLetsItGo) {
    Playing play(1);
    MyVonkPutta& c = *play.c;
    plat::HeadlessStage& st = play.g.stage();
    st.touchBegin(0, 600, 300);
    play.g.frames(5);
    ASSERT_TRUE(c.control_touch_down);
    c.snake->dead = true; // the player's death, as the collision step ends a game
    c.endSinglePlayer();
    play.g.frames(5);
    ASSERT_FALSE(c.skinbtn->disabled) << "the menu buttons are back (their clicks wait for the menu)";
    ASSERT_TRUE(c.control_touch_down) << "the steering touch was never lifted";
    Rect r;
    ASSERT_TRUE(c.rootBounds(c.skinbtn->ii.get(), r));
    const double x = (r.left + r.right) / 2 / c.force_game_scale, y = (r.top + r.bottom) / 2 / c.force_game_scale;
    st.touchBegin(0, x, y);
    EXPECT_TRUE(c.skinbtn->down);
    st.touchEnd(0, x, y);
    EXPECT_FALSE(c.skinbtn->down) << "the button is let go";
    EXPECT_FALSE(c.control_touch_down);
    play.g.frames(300); // the menu is back
    st.touchBegin(3, x, y);
    st.touchEnd(3, x, y);
    play.g.frames(5);
    EXPECT_TRUE(c.choosing_skin) << "the button takes the next tap";
}

} // namespace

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
        c->control_mode = ControlScheme(scheme);
        c->startOfflineGame();
        g.frames(5);
    }
};

// Found by fuzz_touch: in the arrow scheme a drag adds the finger's travel to where the arrow
// started, so a point near the largest double made the steering target infinite and the snake's
// heading lost. Far points now keep their side of the screen but not their distance.
TEST(FuzzFinds, DragToAHugeFinitePointKeepsTheSteeringFinite) {
    const double huge = std::numeric_limits<double>::max();
    const double points[][2] = {
        {huge, huge}, {-huge, 10}, {10, -huge}, {1e300, -1e300}, {4294967296.5, 2147483648.0}};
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

// Found by fuzz_touch (twice): a touch held while the snake died stays the steering touch (finger
// scheme) or the boost touch (arrow and joystick schemes). When a later begin comes with the same
// id (the platform lost its end, as a mouse button let go outside the window can) and lands on a
// menu button, its end was taken as the steering or boost touch's end and never reached the
// buttons: the button stayed pressed.
TEST(FuzzFinds, SteeringOrBoostTouchEndingOnAButtonLetsItGo) {
    for (const bool boost : {false, true}) {
        SCOPED_TRACE(boost ? "boost touch, joystick scheme" : "steering touch, finger scheme");
        Playing play(boost ? 3 : 1);
        MyVonkPutta& c = *play.c;
        plat::HeadlessStage& st = play.g.stage();
        const plat::TouchPoint at = boost ? c.boostButtonStagePoint(0) : plat::TouchPoint{0, 600, 300};
        st.touchBegin(0, at.x, at.y);
        play.g.frames(5);
        ASSERT_TRUE(boost ? c.boosting : c.control_touch_down);
        c.snake->dead = true; // the player's death, as the collision step ends a game
        c.endSinglePlayer();
        c.showWorld();
        play.g.frames(5);
        ASSERT_FALSE(c.skinbtn->disabled) << "the menu buttons are back (their clicks wait for the menu)";
        ASSERT_TRUE(boost ? c.boosting : c.control_touch_down) << "the touch was never lifted";
        Rect r;
        ASSERT_TRUE(c.rootBounds(c.skinbtn->ii.get(), r));
        const double x = (r.left + r.right) / 2 / c.force_game_scale,
                     y = (r.top + r.bottom) / 2 / c.force_game_scale;
        st.touchBegin(0, x, y);
        EXPECT_TRUE(c.skinbtn->down);
        st.touchEnd(0, x, y);
        EXPECT_FALSE(c.skinbtn->down) << "the button is let go";
        EXPECT_FALSE(c.control_touch_down);
        EXPECT_FALSE(c.boosting);
        play.g.frames(300); // the menu is back
        st.touchBegin(3, x, y);
        st.touchEnd(3, x, y);
        play.g.frames(5);
        EXPECT_TRUE(c.choosing_skin) << "the button takes the next tap";
    }
}

} // namespace

namespace {

// Found by fuzz_touch: a region keeps the id of the touch that last pressed it. The desktop's
// mouse is always touch 0, so: press and slide off the play button (its region keeps id 0),
// later press the skin button and let go over the play button. The end stopped at the play
// button's region, which contains the point, and the skin button never heard it: it stayed
// pressed.
TEST(FuzzFinds, EndOverAnOlderRegionOfTheSameIdStillLetsThePressedButtonGo) {
    GameHarness g;
    MyVonkPutta& c = g.start();
    g.frames(10);
    plat::HeadlessStage& st = g.stage();
    auto centre = [&](const BtnPtr& b) {
        Rect r;
        EXPECT_TRUE(c.rootBounds(b->ii.get(), r));
        return std::make_pair((r.left + r.right) / 2 / c.force_game_scale,
                              (r.top + r.bottom) / 2 / c.force_game_scale);
    };
    const auto play = centre(c.playbtn), skin = centre(c.skinbtn);
    st.touchBegin(0, play.first, play.second);
    st.touchMove(0, 1, 1);
    st.touchEnd(0, 1, 1); // slid off: no click
    ASSERT_FALSE(c.playbtn->down);
    st.touchBegin(0, skin.first, skin.second);
    ASSERT_TRUE(c.skinbtn->down);
    st.touchMove(0, play.first, play.second);
    st.touchEnd(0, play.first, play.second);
    EXPECT_FALSE(c.skinbtn->down) << "the pressed button lets go";
    g.frames(30);
    EXPECT_FALSE(c.playing) << "the play button was not pressed by this touch: no game";
    EXPECT_FALSE(c.choosing_skin) << "the touch ended off the skin button: no click";
    // A plain tap still clicks.
    st.touchBegin(0, skin.first, skin.second);
    st.touchEnd(0, skin.first, skin.second);
    g.frames(5);
    EXPECT_TRUE(c.choosing_skin);
}

} // namespace

// The desktop platform's stage: sizes, touches and mouse through SDL's event queue, activation,
// the version string and the seeded random source.
#include "render_fixture.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace {

// Pushes made-up SDL events into the queue, lets the platform poll them, and checks what comes out
// of the stage's callbacks. The fixture records touches in order, counts activations and keeps
// each boost change, while its static helpers only queue events, so nothing is seen until
// pollEvents runs. The tests cover coordinates and touch ids, focus loss, the boost inputs, the
// name field and the viewport offset. One test stands apart from the fixture and makes its own
// platforms to compare seeded random numbers.
struct Seen {
    char kind; // 'b'egin, 'm'ove, 'e'nd
    plat::TouchPoint p;
};

class SdlStageTest : public RenderTest {
  protected:
    std::vector<Seen> seen;
    int activations = 0, deactivations = 0;
    std::vector<bool> boosts;

    void SetUp() override {
        RenderTest::SetUp();
        // Without a platform there is no stage to hook the callbacks to.
        if (!platform) return;
        plat::Stage& s = platform->stage();
        s.onTouchBegin = [this](const plat::TouchPoint& p) { seen.push_back({'b', p}); };
        s.onTouchMove = [this](const plat::TouchPoint& p) { seen.push_back({'m', p}); };
        s.onTouchEnd = [this](const plat::TouchPoint& p) { seen.push_back({'e', p}); };
        s.onActivate = [this] { ++activations; };
        s.onDeactivate = [this] { ++deactivations; };
        platform->onBoostKey = [this](bool on) { boosts.push_back(on); };
        // Polling comes after the callbacks are set, so start-up touches land in seen and are
        // wiped before the test body begins.
        platform->pollEvents(); // whatever the driver queued at start-up
        seen.clear();
    }

    // Finger positions are fractions of the window, where 0.5 is the middle, while the mouse
    // helpers take window coordinates. The touchId is an ordinary device number, distinct from
    // SDL_MOUSE_TOUCHID, which marks touches SDL makes from the mouse.
    static void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event ev{};
        ev.type = type;
        ev.tfinger.touchId = 7;
        ev.tfinger.fingerId = id;
        ev.tfinger.x = x;
        ev.tfinger.y = y;
        SDL_PushEvent(&ev);
    }
    // The default which of 0 stands for a real mouse; passing SDL_TOUCH_MOUSEID marks the event as
    // made from a touch.
    static void mouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = button;
        ev.button.which = which;
        ev.button.x = x;
        ev.button.y = y;
        SDL_PushEvent(&ev);
    }
    static void mouseMove(int x, int y, Uint32 which = 0) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.which = which;
        ev.motion.x = x;
        ev.motion.y = y;
        SDL_PushEvent(&ev);
    }
    static void windowEvent(Uint8 what) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = what;
        SDL_PushEvent(&ev);
    }
};

TEST_F(SdlStageTest, SizesVersionAndClock) {
    const plat::Stage& s = platform->stage();
    EXPECT_EQ(s.stageWidth, kW);
    EXPECT_EQ(s.stageHeight, kH);
    EXPECT_GT(s.fullScreenWidth, 0);
    EXPECT_GT(s.fullScreenHeight, 0);
    // rfind with position 0 can match only at the very start, so this says the version does not
    // begin with MAC.
    EXPECT_NE(s.version.rfind("MAC", 0), 0u) << s.version;
    EXPECT_FALSE(s.version.empty());
    const double t0 = platform->stage().nowMs();
    SDL_Delay(5);
    // One millisecond less than the delay leaves room for rounding in either clock.
    EXPECT_GE(platform->stage().nowMs() - t0, 4.0);
    platform->stage().setKeepAwake(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    platform->stage().setKeepAwake(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_FALSE(SDL_IsTextInputActive()) << "text input starts only with the name field";
}

TEST_F(SdlStageTest, FingersGetTheirOwnIdsAndStagePixelsUnclamped) {
    finger(SDL_FINGERDOWN, 100, 0.5f, 0.25f);
    finger(SDL_FINGERDOWN, 200, 0.25f, 0.75f);
    finger(SDL_FINGERMOTION, 100, 1.25f, -0.5f); // slid off the window
    finger(SDL_FINGERUP, 100, 1.25f, -0.5f);
    finger(SDL_FINGERMOTION, 100, 0.1f, 0.1f); // after its end: dropped
    finger(SDL_FINGERUP, 200, 0.25f, 0.75f);
    platform->pollEvents();

    // Six events went in; the motion of finger 100 after its release is the one that gives
    // nothing.
    ASSERT_EQ(seen.size(), 5u);
    const int a = seen[0].p.id, b = seen[1].p.id;
    EXPECT_NE(a, b);
    EXPECT_GE(a, 1) << "id 0 is the mouse";
    EXPECT_GE(b, 1);
    EXPECT_EQ(seen[0].kind, 'b');
    // The stage is 64 by 64 here: 0.5 * 64 = 32 across and 0.25 * 64 = 16 down.
    EXPECT_DOUBLE_EQ(seen[0].p.x, 32);
    EXPECT_DOUBLE_EQ(seen[0].p.y, 16);
    EXPECT_DOUBLE_EQ(seen[1].p.x, 16);
    EXPECT_DOUBLE_EQ(seen[1].p.y, 48);
    EXPECT_EQ(seen[2].kind, 'm');
    EXPECT_EQ(seen[2].p.id, a);
    // 1.25 * 64 = 80 and -0.5 * 64 = -32, both outside the stage and passed on as they are.
    EXPECT_DOUBLE_EQ(seen[2].p.x, 80);
    EXPECT_DOUBLE_EQ(seen[2].p.y, -32);
    EXPECT_EQ(seen[3].kind, 'e');
    EXPECT_EQ(seen[3].p.id, a);
    EXPECT_EQ(seen[4].kind, 'e');
    EXPECT_EQ(seen[4].p.id, b);

    // The same finger down again is a new touch.
    finger(SDL_FINGERDOWN, 100, 0.5f, 0.5f);
    platform->pollEvents();
    ASSERT_EQ(seen.size(), 6u);
    // Ids belong to a touch, not to SDL's finger number, so a late event for the old touch cannot
    // be taken for the new one.
    EXPECT_NE(seen[5].p.id, a);
}

TEST_F(SdlStageTest, LeftMouseButtonIsOneFingerAndNothingArrivesTwice) {
    mouseMove(5, 5); // no button: not a touch
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20);
    mouseMove(30, 40);
    mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 40);
    // A mouse event SDL made from a touch, and a touch it made from the mouse, are ignored.
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID);
    SDL_Event ev{};
    ev.type = SDL_FINGERDOWN;
    ev.tfinger.touchId = SDL_MOUSE_TOUCHID;
    SDL_PushEvent(&ev);
    platform->pollEvents();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, 'b');
    EXPECT_EQ(seen[1].kind, 'm');
    EXPECT_EQ(seen[2].kind, 'e');
    for (auto& s : seen) EXPECT_EQ(s.p.id, 0);
    EXPECT_DOUBLE_EQ(seen[0].p.x, 10);
    EXPECT_DOUBLE_EQ(seen[0].p.y, 20);
    EXPECT_DOUBLE_EQ(seen[1].p.x, 30);
    EXPECT_DOUBLE_EQ(seen[1].p.y, 40);
}

TEST_F(SdlStageTest, FocusLossDeactivatesOnceAndEndsHeldTouches) {
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10);
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // A second sign of leaving, queued right behind the first, must not count as another
    // deactivation.
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    platform->pollEvents();
    EXPECT_EQ(deactivations, 1);
    EXPECT_FALSE(platform->active());
    std::map<int, int> ends;
    for (auto& s : seen)
        if (s.kind == 'e') ++ends[s.p.id];
    // The map is keyed by touch id, so its size counts different touches, not end events.
    EXPECT_EQ(ends.size(), 2u) << "the mouse finger and the touch both ended";
    EXPECT_EQ(boosts, (std::vector<bool>{true, false}));

    mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 10); // its end was already sent
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    platform->pollEvents();
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(platform->active());
    EXPECT_EQ(seen.back().kind, 'e');
    // Two ends in all, with two different ids above, means each touch ended exactly once, even
    // after the late button release.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.kind == 'e'; }), 2);
}

TEST_F(SdlStageTest, SpaceAndRightButtonHoldTheBoostAndTypingReachesOnlyAFocusedField) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&key);
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0);
    // Space comes up while the right button is still down, so the boost has to last until the
    // button's own release.
    key.type = SDL_KEYUP;
    SDL_PushEvent(&key);
    mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 0);
    platform->pollEvents();
    EXPECT_EQ(boosts, (std::vector<bool>{true, false})) << "held while either is down";

    auto type = [](const char* s) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        SDL_strlcpy(t.text.text, s, sizeof t.text.text);
        SDL_PushEvent(&t);
    };
    type("ab");
    platform->pollEvents();
    EXPECT_EQ(platform->nameField().text, "");
    platform->nameField().focused = true;
    type("Zoe\xC3\xA9!");
    // The filter is set after the text is queued but before the poll, which is when the text
    // reaches the field.
    platform->nameField().allowed = [](char32_t c) { return c != '!'; };
    platform->pollEvents();
    // The bytes C3 A9 are one UTF-8 character, é. The filter turns away only the exclamation mark,
    // so the é is dropped by something other than this filter.
    EXPECT_EQ(platform->nameField().text, "Zoe");
}

TEST_F(SdlStageTest, AHeldBoostIsLetGoOnceAndBeforeTheDeactivation) {
    std::string order;
    platform->onBoostKey = [&](bool on) { order += on ? "B" : "b"; };
    platform->stage().onDeactivate = [&] { order += "D"; };
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&key);
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    key.type = SDL_KEYUP; // the keys come up while the window is away
    SDL_PushEvent(&key);
    mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 0);
    platform->pollEvents();
    // One press for two held inputs, one release, then the deactivation. The key and button
    // releases queued after the focus loss add no second release.
    EXPECT_EQ(order, "BbD");
}

TEST_F(SdlStageTest, TheNameFieldTakesATapOnItsStadiumOnly) {
    plat::SdlNameField& nf = platform->sdlNameField();
    nf.inOverlay = true;
    nf.x = 32;
    nf.y = 32;
    nf.scale = 0.1; // the 250 x 50 stadium is 25 x 5 pixels here
    int ins = 0, outs = 0;
    nf.onFocusIn = [&] { ++ins; };
    nf.onFocusOut = [&] { ++outs; };
    // Two pixels below the centre, within the half height of 2.5.
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 32, 34); // on it
    mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 32, 34);
    platform->pollEvents();
    EXPECT_TRUE(nf.focused);
    EXPECT_EQ(ins, 1);
    EXPECT_TRUE(seen.empty()) << "the press and its release are the field's";
    // The half width is 12.5, so this point lies exactly on the edge, and the edge counts as a
    // hit.
    EXPECT_TRUE(nf.hit(32 + 12.5, 32)) << "the rounded end's tip";
    // The right end is a half circle of radius 2.5 around (42, 32). This point is 2.4 away on both
    // axes, about 3.4 in all, so it misses although it is inside the 25 x 5 box.
    EXPECT_FALSE(nf.hit(32 + 12.4, 32 + 2.4)) << "outside the rounded corner";
    nf.alpha = 0;
    EXPECT_FALSE(nf.hit(32, 32)) << "a faded-out field cannot be tapped";
    nf.alpha = 1;
    nf.touchable = false;
    EXPECT_FALSE(nf.hit(32, 32)) << "nor one the game has closed to touches";
    nf.touchable = true;
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5); // elsewhere
    platform->pollEvents();
    EXPECT_FALSE(nf.focused);
    EXPECT_EQ(outs, 1);
    // Only a begin, since this press is never released; the earlier tap on the field left nothing
    // in the list.
    ASSERT_EQ(seen.size(), 1u) << "a tap elsewhere goes on to the scene";
    EXPECT_EQ(seen[0].kind, 'b');
}

TEST(SdlPlatformSeed, SameSeedSameNumbers) {
    // SDL reads this variable when its video starts, so it must be set before create; the last
    // argument replaces a value already there.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<double> runs[2];
    for (auto& run : runs) {
        plat::SdlOptions o;
        o.windowWidth = o.windowHeight = 32;
        o.hasSeed = true;
        o.seed = 1234;
        std::string err;
        auto p = plat::SdlPlatform::create(o, nullptr, &err);
        if (!p) GTEST_SKIP() << "no GLES 2 context can be made offscreen here: " << err;
        for (int i = 0; i < 5; ++i) run.push_back(p->stage().random());
    }
    // The doubles are compared exactly, so the same seed must repeat the sequence to the last bit.
    EXPECT_EQ(runs[0], runs[1]);
    for (double v : runs[0]) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }
}

} // namespace

// The corner is taken off after the position is turned into stage pixels: the finger at the middle
// gives 32 - 4 = 28 across and 32 - 10 = 22 down.
TEST_F(SdlStageTest, PointsCountFromTheCornerOfTheScenesViewport) {
    // A game letterboxed in the window: its area starts 10 pixels down (and, for the test, 4 in).
    platform->scene().viewportX = 4;
    platform->scene().viewportY = 10;
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
    finger(SDL_FINGERUP, 1, 0.5f, 0.5f);
    mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 30);
    mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 30);
    platform->pollEvents();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_DOUBLE_EQ(seen[0].p.x, kW / 2.0 - 4);
    EXPECT_DOUBLE_EQ(seen[0].p.y, kH / 2.0 - 10);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(platform->window(), &ww, &wh);
    // Mouse positions come in window units, which can differ from stage pixels, so they are scaled
    // by kW / ww before the corner is subtracted. With a 64 wide window, 20 becomes 16.
    EXPECT_DOUBLE_EQ(seen[2].p.x, 20.0 * kW / ww - 4);
    EXPECT_DOUBLE_EQ(seen[2].p.y, 30.0 * kH / wh - 10);
    platform->scene().viewportX = platform->scene().viewportY = 0;
}

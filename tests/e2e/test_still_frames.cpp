// A still screen is not drawn again: the game runs every frame (its clock counts them all), but a
// frame that would show the picture already on the screen costs no drawing and no swap. What
// moves is still drawn: a game, a fade, the caret's blink, a resized window.
#include "desktop_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

class StillFrames : public DesktopGameTest {
  protected:
    StillFrames() : DesktopGameTest("qs_still", 3) {
        minTurnMs = 10;     // paced like a 100 Hz display
        paceFrames = false; // turn() paces the loop against the scripted clock
    }
    void SetUp() override {
        DesktopGameTest::SetUp();
        open();
    }
    bool menuIdle() { return !c().playing && c().dead_mtm == -1 && c().jcfr == 0; }

    struct Count {
        int64_t run = 0, drawn = 0;
    };
    // Frames run and drawn over `n` turns.
    Count over(int n) {
        const int64_t run0 = platform->framesRun(), drawn0 = platform->framesDrawn();
        frames(n);
        return {platform->framesRun() - run0, platform->framesDrawn() - drawn0};
    }
    void click(double x, double y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEBUTTONDOWN;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = int(x);
        ev.button.y = int(y);
        push(ev);
        frames(1);
        ev.type = SDL_MOUSEBUTTONUP;
        push(ev);
        frames(1);
    }
    static void windowEvent(Uint8 what) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = what;
        push(ev);
    }
};

TEST_F(StillFrames, TheIdleMenuRunsEveryFrameAndDrawsNoneUntilSomethingMoves) {
    ASSERT_TRUE(until([&] { return menuIdle(); }));
    frames(30); // the menu's own start settles
    const double fr0 = c().fr;
    Count idle = over(120);
    EXPECT_EQ(idle.run, 120) << "the game's clock runs on";
    EXPECT_GT(c().fr - fr0, 120 * 1.56) << "every frame counts its ticks";
    EXPECT_EQ(idle.drawn, 0) << "nothing on the menu moves";

    // The window uncovered: the picture is drawn again, once.
    windowEvent(SDL_WINDOWEVENT_EXPOSED);
    EXPECT_EQ(over(30).drawn, 1);

    // The caret blinks every 530 ms: 2 s of a focused field draw it about 4 times, not 120.
    plat::SdlNameField& nf = platform->sdlNameField();
    click(nf.x, nf.y);
    ASSERT_TRUE(nf.focused);
    const Count blinking = over(125);
    EXPECT_GE(blinking.drawn, 3);
    EXPECT_LE(blinking.drawn, 6);
    // A typed letter shows at once.
    text("Q");
    EXPECT_EQ(over(1).drawn, 1);
    EXPECT_EQ(nf.text, "Q");
    key(SDL_KEYDOWN, SDLK_RETURN);
    frames(2);
    ASSERT_FALSE(nf.focused);
    EXPECT_EQ(over(60).drawn, 0) << "still again";

    // A resized window is laid out and drawn again, then rests.
    SDL_SetWindowSize(platform->window(), 1024, 576);
    const Count resized = over(2);
    EXPECT_EQ(platform->stage().stageWidth, 1024);
    EXPECT_GE(resized.drawn, 1);
    EXPECT_EQ(over(60).drawn, 0);
}

TEST_F(StillFrames, AFadeAndAGameAreDrawnEveryFrameAndAPausedGameNotAtAll) {
    ASSERT_TRUE(until([&] { return menuIdle(); }));
    frames(30);
    ASSERT_EQ(over(10).drawn, 0);
    key(SDL_KEYDOWN, SDLK_RETURN); // PLAY OFFLINE
    key(SDL_KEYUP, SDLK_RETURN);
    frames(1);
    ASSERT_TRUE(c().playing && c().single_player);
    // The menu fades out over the game, then the game goes on: every frame shows something new.
    ASSERT_LT(c().jcfr, 1);
    const Count fading = over(10);
    EXPECT_EQ(fading.drawn, fading.run);
    ASSERT_TRUE(until([&] { return c().jcfr == 1; }));
    const Count playing = over(60);
    EXPECT_EQ(playing.drawn, 60);

    // The window loses the focus: the game pauses, runs no frames and draws nothing, and shows its
    // last picture again only where the window lost it.
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    frames(1);
    ASSERT_FALSE(platform->active());
    const Count paused = over(10);
    EXPECT_EQ(paused.run, 0);
    EXPECT_EQ(paused.drawn, 0);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(until([&] { return platform->active(); }, 1000));
    const Count back = over(10);
    EXPECT_EQ(back.run, 10);
    EXPECT_EQ(back.drawn, 10) << "the game moves on at once";
}

} // namespace

// The desktop game played end to end, offscreen: the real window, GLES 2 context, file stores,
// fonts and art, the same DesktopGame the program runs, and every input pushed into SDL's own
// event queue (mouse, keys, text, clipboard) as a player's hands would. A game is played from
// typing a name to the end-of-game screen and the next game; the best score, the skin and the
// control scheme survive a restart of the game on the same data folder.
//
// With QS_SHOTS_DIR set, the screens met on the way are written there as PNG (docs/ holds them).
#include "desktop_fixture.h"
#include "platform/file_store.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

class PlayTest : public DesktopGameTest {
  protected:
    PlayTest() : DesktopGameTest("qs_play", 3) {
        minTurnMs = 10;     // paced like a 100 Hz display
        paceFrames = false; // turn() paces the loop against the scripted clock
    }
    void SetUp() override {
        DesktopGameTest::SetUp();
        open();
    }

    static void mouse(Uint32 type, Uint8 button, double x, double y) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = button;
        ev.button.x = int(std::lround(x));
        ev.button.y = int(std::lround(y));
        push(ev);
    }
    static void mouseMove(double x, double y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = int(std::lround(x));
        ev.motion.y = int(std::lround(y));
        ev.motion.state = SDL_BUTTON_LMASK;
        push(ev);
    }
    // A click of the left button at a window point, one frame between press and release.
    void click(double x, double y) {
        mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y);
        frames(1);
        mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y);
        frames(1);
    }
    // A click on the centre of a button's touch area.
    void clickButton(const BtnPtr& b) {
        double x = 0, y = 0;
        ASSERT_TRUE(buttonCentre(b, &x, &y));
        click(x, y);
    }
    bool menuIdle() { return !c().playing && c().dead_mtm == -1 && c().jcfr == 0; }

    void shot(const char* name) {
        const char* dir = std::getenv("QS_SHOTS_DIR");
        if (!dir || !*dir) return;
        EXPECT_TRUE(platform->writePng((fs::path(dir) / name).string())) << name;
    }
};

TEST_F(PlayTest, ANameAPlayTapADragABoostADeathTheScoreAndTheNextGame) {
    MyVonkPutta& g = c();
    plat::SdlNameField& nf = platform->sdlNameField();
    ASSERT_TRUE(menuIdle());
    EXPECT_FALSE(SDL_IsTextInputActive()) << "no text input while the field is not focused";
    EXPECT_EQ(nf.text, "Enter Your Name");
    shot("menu.png");
    {
        // The white stadium stands over the scene, and a steady field is not drawn again.
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        platform->renderScene();
        ASSERT_TRUE(platform->captureRgba(px, w, h));
        const size_t i =
            (size_t(std::lround(nf.y)) * size_t(w) + size_t(std::lround(nf.x - 115 * nf.scale))) * 4;
        EXPECT_GT(px[i] + px[i + 1] + px[i + 2], 3 * 245) << "white at the stadium's left end";
        const int drawn = nf.redraws;
        frames(10);
        EXPECT_EQ(nf.redraws, drawn);
    }

    // The name field: a tap focuses it and takes the placeholder away; typing is filtered to the
    // printable ASCII range, paste too; Enter ends it.
    click(nf.x + 90 * nf.scale, nf.y); // on the stadium's right end
    ASSERT_TRUE(nf.focused);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_EQ(nf.text, "");
    EXPECT_EQ(g.touch_regions.size(), 0u) << "the tap went to the field, not the scene";
    text("Ann\xC3\xA9");          // e-acute is refused
    text("\xE2\x82\xAC-Marie ");  // so is the euro sign
    key(SDL_KEYDOWN, SDLK_SPACE); // a space key in the field is no boost
    key(SDL_KEYUP, SDLK_SPACE);
    frames(1);
    EXPECT_EQ(nf.text, "Ann-Marie ");
    if (SDL_SetClipboardText("Quorl\tthe\nGreat~Snake of the Arena") == 0) {
        key(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
        frames(2); // the cut at 24 lands on the next frame
        EXPECT_EQ(nf.text, std::string("Ann-Marie QuorltheGreat~Snake of the Arena").substr(0, 24));
    } else {
        text("QuorltheGreat~Snake of the Arena");
        frames(2);
    }
    EXPECT_EQ(nf.text.size(), 24u) << nf.text;
    key(SDL_KEYDOWN, SDLK_BACKSPACE);
    frames(1);
    EXPECT_EQ(nf.text.size(), 23u);
    key(SDL_KEYDOWN, SDLK_RETURN);
    frames(1);
    EXPECT_FALSE(nf.focused);
    EXPECT_FALSE(SDL_IsTextInputActive());
    const std::string name = nf.text;

    // The play button.
    clickButton(g.offlinebtn);
    ASSERT_TRUE(g.playing && g.single_player);
    ASSERT_TRUE(g.snake);
    EXPECT_EQ(g.snake->nick, name);
    ASSERT_TRUE(until([&] { return g.jcfr == 1; }));
    EXPECT_FALSE(nf.inOverlay) << "the field leaves with the menu";

    // A drag steers (the arrow scheme by default): straight down turns the snake downwards.
    ASSERT_EQ(g.control_mode, ControlScheme::Arrow);
    const double before = g.snake->wang;
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 200);
    frames(1);
    for (int y = 220; y <= 400; y += 30) {
        mouseMove(300, y);
        frames(1);
    }
    EXPECT_NE(g.snake->wang, before);
    EXPECT_NEAR(std::sin(g.twang), 1, 0.2) << "the arrow points down";
    frames(60);
    EXPECT_GT(std::sin(g.snake->ang), 0.5) << "the snake turned down";
    // A snake of length 2 with nothing owed has nothing to pay a boost with and stops at the next
    // boost payment, which a slow machine reaches within a few frames; give it length to spend.
    g.snake->fam = 3;
    // A finger of a touch screen on the boost button while the mouse still steers.
    const plat::TouchPoint bp = g.boostButtonStagePoint(0);
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.touchId = 9;
    f.tfinger.fingerId = 4;
    f.tfinger.x = float(bp.x / kW);
    f.tfinger.y = float(bp.y / kH);
    push(f);
    frames(2);
    EXPECT_TRUE(g.boosting);
    EXPECT_TRUE(g.snake->accelerating);
    f.type = SDL_FINGERUP;
    push(f);
    frames(1);
    EXPECT_FALSE(g.boosting);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 300, 400);
    frames(1);

    // Boost with the space bar and with the right mouse button.
    key(SDL_KEYDOWN, SDLK_SPACE);
    frames(3);
    EXPECT_TRUE(g.boosting);
    EXPECT_TRUE(g.snake->accelerating);
    key(SDL_KEYUP, SDLK_SPACE);
    frames(1);
    EXPECT_FALSE(g.boosting);
    EXPECT_FALSE(g.snake->accelerating);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10);
    frames(1);
    EXPECT_TRUE(g.snake->accelerating);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 10);
    frames(1);
    EXPECT_FALSE(g.snake->accelerating);
    // A boost held when the window loses focus is let go.
    key(SDL_KEYDOWN, SDLK_SPACE);
    frames(1);
    ASSERT_TRUE(g.snake->accelerating);
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(lost);
    platform->pollEvents();
    EXPECT_FALSE(g.boosting);
    EXPECT_FALSE(g.snake->cmd.boost) << "let go in the command; the next step applies it";
    SDL_Event back = lost;
    back.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(back);
    frames(1);
    EXPECT_FALSE(g.snake->accelerating);
    key(SDL_KEYUP, SDLK_SPACE);
    frames(2);

    // The end: the score line and the menu back over the arena.
    ASSERT_TRUE(dieAtTheEdge()) << "the arena's edge ends the game";
    ASSERT_NE(g.dead_mtm, -1);
    const std::string line = g.final_score_line;
    EXPECT_EQ(line.rfind("Your Score: ", 0), 0u) << line;
    EXPECT_EQ(line, "Your Score: " + canonicalNumberText(g.final_score) + "!");
    EXPECT_GE(g.final_score, 10);
    ASSERT_TRUE(until([&] { return menuIdle(); }));
    frames(2);
    // The score lines are drawn: hiding them changes the pixels where they stand.
    std::vector<uint8_t> with, without;
    int w = 0, h = 0;
    platform->renderScene();
    ASSERT_TRUE(platform->captureRgba(with, w, h));
    g.final_text_batch->visible = false;
    platform->renderScene();
    ASSERT_TRUE(platform->captureRgba(without, w, h));
    g.final_text_batch->visible = true;
    int changed = 0;
    const int top = int((g.mhh2 - 140) / g.force_game_scale),
              bottom = int((g.mhh2 - 100) / g.force_game_scale);
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
            changed +=
                std::abs(int(with[i]) - int(without[i])) + std::abs(int(with[i + 1]) - int(without[i + 1])) >
                60;
        }
    EXPECT_GT(changed, 200) << "the score text shows around 120 units above the centre";

    // The next game.
    clickButton(g.offlinebtn);
    EXPECT_TRUE(g.playing && g.single_player);
    EXPECT_TRUE(g.snake && !g.snake->dead);
}

TEST_F(PlayTest, BestScoreSkinAndSchemeSurviveARestart) {
    // The skin chooser: next, then " SELECT ".
    clickButton(c().skinbtn);
    ASSERT_TRUE(c().choosing_skin);
    ASSERT_TRUE(until([&] { return c().cska >= 1; }));
    const int32_t first = c().snake->rcv;
    clickButton(c().nextskinbtn);
    const int32_t chosen = c().snake->rcv;
    EXPECT_EQ(chosen, first == c().max_skin_cv || first > c().max_skin_cv ? 0 : first + 1);
    frames(20);
    shot("skin_chooser.png");
    clickButton(c().skinokbtn);
    ASSERT_TRUE(until([&] { return !c().choosing_skin && menuIdle(); }));

    // The settings panel: the joystick, then " CONTINUE ".
    clickButton(c().settingsbtn);
    ASSERT_TRUE(c().settings_shown);
    ASSERT_TRUE(until([&] { return c().stgsa >= 1; }));
    clickButton(c().scheme_btns[schemeRow(ControlScheme::Joystick)]);
    EXPECT_EQ(c().control_mode, ControlScheme::Joystick);
    frames(2);
    shot("settings.png");
    clickButton(c().settingsokbtn);
    ASSERT_TRUE(until([&] { return !c().settings_shown; }));

    // A game to the end: the first score becomes the best.
    clickButton(c().offlinebtn);
    ASSERT_TRUE(c().playing);
    EXPECT_EQ(c().snake->rcv, chosen);
    {
        // A while of good play, so this score stands above the next game's quick end.
        Autopilot pilot(c());
        const int32_t start = c().snake->sct;
        for (int i = 0; i < 900 && c().snake && !c().snake->dead && c().snake->sct < start + 12; ++i) {
            pilot.step(platform->stage());
            ASSERT_TRUE(turn());
        }
    }
    ASSERT_TRUE(dieAtTheEdge()) << "the arena's edge ends the game";
    const double score = c().final_score;
    EXPECT_EQ(c().best_score_line, "") << "a first score is a new best";
    // Closed straight away: what is not yet written goes to disk as the game ends.
    close();

    open();
    EXPECT_EQ(c().control_mode, ControlScheme::Joystick);
    EXPECT_EQ(c().scheme_ii[schemeRow(ControlScheme::Joystick)]->alpha, 1);
    EXPECT_EQ(c().scheme_ii[schemeRow(ControlScheme::Arrow)]->alpha, 0.3);
    clickButton(c().offlinebtn);
    ASSERT_TRUE(c().playing);
    EXPECT_EQ(c().snake->rcv, chosen) << "the stored skin";
    EXPECT_TRUE(c().joystick_ii->visible) << "the joystick scheme shows its stick";
    {
        // The stick steers: a finger above its centre puts the knob 24 units up and heads the snake up.
        MyVonkPutta& g = c();
        const double k = g.force_game_scale;
        const double sx = (g.mww2 + g.jsx) / k, sy = (g.mhh2 + g.jsy) / k;
        mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, sx + 30, sy - 10);
        frames(1);
        mouseMove(sx, sy - 60);
        frames(40);
        EXPECT_NEAR(g.joystick_ii->x, g.jsx, 1.5);
        EXPECT_NEAR(g.joystick_ii->y, g.jsy - 24, 1.5);
        EXPECT_LT(std::sin(g.snake->ang), -0.5) << "the snake turned up";
        mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, sx, sy - 60);
        frames(1);
    }
    ASSERT_TRUE(dieAtTheEdge()) << "the arena's edge ends the game";
    ASSERT_LT(c().final_score, score);
    EXPECT_EQ(c().best_score_line, "Your All Time Best Score: " + canonicalNumberText(score));
    ASSERT_TRUE(until([&] { return menuIdle(); }));
    frames(2);
    shot("game_over.png");
}

TEST_F(PlayTest, TheNameFieldTakesFingerTapsAndEndsOnATapElsewhere) {
    plat::SdlNameField& nf = platform->sdlNameField();
    int ins = 0, outs = 0;
    auto focusIn = nf.onFocusIn, focusOut = nf.onFocusOut;
    nf.onFocusIn = [&] { ++ins, focusIn(); };
    nf.onFocusOut = [&] { ++outs, focusOut(); };
    auto finger = [](Uint32 type, float x, float y) {
        SDL_Event ev{};
        ev.type = type;
        ev.tfinger.touchId = 5;
        ev.tfinger.fingerId = 1;
        ev.tfinger.x = x / kW;
        ev.tfinger.y = y / kH;
        push(ev);
    };
    // A finger on the stadium's left end focuses the field; its lift is no touch of the scene.
    finger(SDL_FINGERDOWN, float(nf.x - 118 * nf.scale), float(nf.y));
    finger(SDL_FINGERUP, float(nf.x - 118 * nf.scale), float(nf.y));
    frames(1);
    EXPECT_TRUE(nf.focused);
    EXPECT_EQ(ins, 1);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_TRUE(c().touch_regions.empty()) << "no touch reached the buttons";
    text("Zed");
    frames(1);
    EXPECT_EQ(nf.text, "Zed");
    // The caret blinks between two kept pictures: after the first blink nothing is drawn again.
    frames(120);
    const int drawn = nf.redraws;
    frames(120);
    EXPECT_EQ(nf.redraws, drawn);

    // Just outside the rounded end is not the field: the tap ends the focus and goes on to the
    // scene (the buttons' regions are refreshed by it).
    click(nf.x + 126 * nf.scale, nf.y);
    EXPECT_FALSE(nf.focused);
    EXPECT_EQ(outs, 1);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_FALSE(c().touch_regions.empty()) << "the tap reached the scene";
    text("typed after");
    frames(1);
    EXPECT_EQ(nf.text, "Zed") << "no typing reaches an unfocused field";

    // Emptied and left: the placeholder comes back; focus ends too when the window loses focus.
    click(nf.x, nf.y);
    ASSERT_TRUE(nf.focused);
    for (int i = 0; i < 3; ++i) key(SDL_KEYDOWN, SDLK_BACKSPACE);
    frames(1);
    EXPECT_EQ(nf.text, "");
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(lost);
    platform->pollEvents();
    EXPECT_FALSE(nf.focused);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_EQ(nf.text, "Enter Your Name");
    lost.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(lost);
    frames(1);

    // A tap on the play button while typing: the name goes into the game as typed.
    click(nf.x, nf.y);
    text("Pat");
    frames(1);
    clickButton(c().offlinebtn);
    EXPECT_FALSE(nf.focused);
    ASSERT_TRUE(c().playing);
    EXPECT_EQ(c().snake->nick, "Pat");
    // Once the menu has gone, the field cannot be tapped where it stood.
    ASSERT_TRUE(until([&] { return c().jcfr == 1; }));
    click(nf.x, nf.y);
    EXPECT_FALSE(nf.focused);
}

// The rate prompt at a later launch, answered in a dialog program (a stand-in for zenity that
// exits with the button's index): the game loop hears the answer and the rate store keeps it.
TEST_F(PlayTest, TheRatePromptsAnswerIsTakenWhileTheGamePlays) {
    struct Case {
        int button;
        const char* launchCount;
        const char* rated;
        bool linkOpened;
    };
    const Case cases[] = {{1, "1", "false", false}, {0, "6", "true", true}}; // "Ask Later", "Rate"
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string keepDisplay = oldDisplay ? oldDisplay : "";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        close();
        const fs::path tools = data / "tools";
        fs::create_directories(tools);
        std::ofstream(tools / "zenity") << "#!/bin/sh\nexit " << k.button << "\n";
        std::ofstream(tools / "xdg-open")
            << "#!/bin/sh\necho \"$1\" > \"" << (data / "link").string() << "\"\n";
        fs::permissions(tools / "zenity", fs::perms::owner_all);
        fs::permissions(tools / "xdg-open", fs::perms::owner_all);
        fs::remove(data / "link");
        // Launched five times, the first three days ago: the prompt is due.
        const double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
        std::ofstream(data / "RateGame.store", std::ios::binary)
            << plat::encodeStore({{"date", std::to_string(int64_t(now - 3 * 86400000.0))},
                                  {"GameRated", "false"},
                                  {"launchCount", "5"},
                                  {"Firstime", "false"}});
        setenv("PATH", (tools.string() + ":" + oldPath).c_str(), 1);
        setenv("DISPLAY", ":qs-test", 1); // the dialog needs a display to be asked for at all
        open();
        auto stored = [&](const char* key) {
            return plat::openFileStore(data.string(), "RateGame")->get(key);
        };
        const bool answered = until(
            [&] { return stored("launchCount") == k.launchCount && stored("GameRated") == k.rated; }, 5000);
        setenv("PATH", oldPath.c_str(), 1);
        if (oldDisplay)
            setenv("DISPLAY", keepDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
        EXPECT_TRUE(answered) << "launchCount " << stored("launchCount") << ", GameRated "
                              << stored("GameRated");
        if (k.linkOpened) {
            EXPECT_TRUE(until([&] { return fs::exists(data / "link"); }, 3000))
                << "the store link was opened";
        }
    }
}

TEST_F(PlayTest, TheDemoPlaysOnlyWhileTheWindowIsThere) {
    close();
    open(true, 4); // the autopilot waits for the 8th frame
    ASSERT_TRUE(game->autopilot);
    ASSERT_FALSE(c().playing);
    SDL_Event away{};
    away.type = SDL_WINDOWEVENT;
    away.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(away);
    frames(1);
    c().ccfr = 8; // past the frames whose touches are ignored, as if the menu had been up a while
    frames(60);
    EXPECT_FALSE(platform->active());
    EXPECT_FALSE(c().playing) << "no game starts behind the player's back";
    away.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(away);
    ASSERT_TRUE(until([&] { return c().playing && c().single_player; }, 5000));
    frames(1); // the autopilot's next look sees the game
    EXPECT_EQ(game->autopilot->gamesStarted, 1);
}

// The keyboard through SDL's event queue: Enter plays, a held arrow turns, A turns back, space
// boosts, and a focus loss lets every held key go.
TEST_F(PlayTest, KeysPlayAGame) {
    MyVonkPutta& g = c();
    key(SDL_KEYDOWN, SDLK_RETURN);
    key(SDL_KEYUP, SDLK_RETURN);
    ASSERT_TRUE(until([&] { return g.playing && g.single_player && g.jcfr == 1; }, 5000))
        << "Enter starts a game";
    const double start = g.snake->ang;
    key(SDL_KEYDOWN, SDLK_RIGHT);
    frames(15);
    const double right = std::remainder(g.snake->ang - start, 2 * M_PI);
    EXPECT_GT(right, 0.3) << "the right arrow turns clockwise";
    key(SDL_KEYUP, SDLK_RIGHT);
    key(SDL_KEYDOWN, SDLK_a);
    frames(15);
    EXPECT_LT(std::remainder(g.snake->ang - start, 2 * M_PI), right - 0.3) << "A turns back";
    key(SDL_KEYUP, SDLK_a);
    // Two keys turning one way: the turn lasts while either is held.
    key(SDL_KEYDOWN, SDLK_RIGHT);
    key(SDL_KEYDOWN, SDLK_d);
    frames(2);
    key(SDL_KEYUP, SDLK_RIGHT);
    frames(2);
    EXPECT_TRUE(game->keys->steering) << "D still holds the turn";
    key(SDL_KEYUP, SDLK_d);
    frames(1);
    EXPECT_FALSE(game->keys->steering);
    key(SDL_KEYDOWN, SDLK_LEFT); // held as the window goes
    key(SDL_KEYDOWN, SDLK_SPACE);
    frames(2);
    EXPECT_TRUE(g.boosting);
    SDL_Event away{};
    away.type = SDL_WINDOWEVENT;
    away.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(away);
    frames(1);
    EXPECT_FALSE(g.boosting) << "a held key does not outlive the focus";
    EXPECT_FALSE(game->keys->steering);
    away.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(away);
    frames(2);
    const double held = g.snake->ang;
    frames(10);
    EXPECT_LT(std::fabs(std::remainder(g.snake->ang - held, 2 * M_PI)), 0.15) << "no key is stuck down";
}

// A game pad made by SDL's virtual joystick: plugged in at the menu, start plays, the stick's
// direction is the heading, a trigger and the south button boost; pulled out mid-game it lets go
// of everything, and plugged in again it plays on.
TEST_F(PlayTest, APadPluggedInPlaysAndPulledOutLetsGo) {
    MyVonkPutta& g = c();
    auto attach = [&] {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index); // the test's own hold, to move its sticks
        EXPECT_NE(j, nullptr) << SDL_GetError();
        frames(2);
        return j;
    };
    auto button = [&](SDL_Joystick* j, SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(j, b, down ? 1 : 0);
        frames(2);
    };
    SDL_Joystick* pad = attach();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(platform->padsOpen(), 1);
    button(pad, SDL_CONTROLLER_BUTTON_START, true);
    button(pad, SDL_CONTROLLER_BUTTON_START, false);
    ASSERT_TRUE(until([&] { return g.playing && g.single_player && g.jcfr == 1; }, 5000)) << "start plays";

    const double want = g.snake->ang + 2.0; // well round to the right
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, Sint16(std::lround(std::cos(want) * 32767)));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, Sint16(std::lround(std::sin(want) * 32767)));
    frames(3);
    EXPECT_FALSE(g.boosting) << "a pad at rest does not boost";
    EXPECT_LT(std::fabs(std::remainder(g.snake->wang - want, 2 * M_PI)), 0.05)
        << "the stick's direction is wanted";
    ASSERT_TRUE(until([&] { return std::fabs(std::remainder(g.snake->ang - want, 2 * M_PI)) < 0.05; }, 3000));

    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    frames(2);
    EXPECT_TRUE(g.boosting) << "a trigger boosts";
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_MIN_SINT16); // let go
    frames(2);
    EXPECT_FALSE(g.boosting);
    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(g.boosting) << "so does the south button";

    // Pulled out while boosting and steering.
    SDL_JoystickClose(pad);
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
    frames(3);
    EXPECT_EQ(platform->padsOpen(), 0);
    EXPECT_FALSE(g.boosting) << "a pad pulled out lets go of the boost";
    EXPECT_FALSE(game->keys->steering) << "and of the steering";
    EXPECT_TRUE(g.snake && !g.snake->dead);

    pad = attach();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(platform->padsOpen(), 1) << "plugged in again, it is picked up";
    button(pad, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(g.boosting);
    button(pad, SDL_CONTROLLER_BUTTON_A, false);
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(0);
    frames(2);
}

} // namespace

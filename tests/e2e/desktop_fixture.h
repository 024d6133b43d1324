// The desktop game run in process on the offscreen video driver, for the end-to-end tests: a
// fresh data folder, the same DesktopGame the program runs opened on it, a scripted clock of 16 ms
// a turn whatever the machine's speed (the wall clock would hand a slow turn several frames' worth
// of play), and every input pushed into SDL's own event queue as a player's hands would.
#pragma once

#include "app/desktop_game.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class DesktopGameTest : public ::testing::Test {
  protected:
    static constexpr int kW = 854, kH = 480; // the window, in pixels

    // `folder`: the start of the data folder's name; `seed`: the game's random seed.
    DesktopGameTest(const char* folder, uint64_t seed) : folder_(folder), seed_(seed) {}

    std::filesystem::path data;
    std::unique_ptr<plat::SdlPlatform> platform;
    std::unique_ptr<DesktopGame> game;
    double clockMs = 1000; // the game's clock
    // Each turn of the loop takes at least this long (ms of the wall clock): without a display
    // nothing waits for the picture, and the software rasteriser would queue up thousands of
    // frames. 0: as fast as it goes.
    int minTurnMs = 0;
    bool paceFrames = true; // the platform's own frame pacing (off where turn() paces the loop)

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string tmpl = "/tmp/" + folder_ + "_XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        data = tmpl;
    }
    void TearDown() override {
        close();
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }

    // Starts the game on the data folder, as the program does, and runs `warmFrames` turns
    // (touches count from the 8th frame on). Skips the test where no GLES 2 context can be made.
    void open(bool demo = false, int warmFrames = 12) {
        close();
        plat::SdlOptions o;
        o.demo = demo;
        o.windowWidth = kW;
        o.windowHeight = kH;
        o.hasSeed = true;
        o.seed = seed_;
        o.dataDir = data.string();
        o.vsync = false;
        o.paceFrames = paceFrames;
        std::string err;
        platform = plat::SdlPlatform::create(o, nullptr, &err);
        if (!platform) GTEST_SKIP() << "no GLES 2 context can be made offscreen here: " << err;
        static_cast<plat::SdlStage&>(platform->stage()).fixedClockMs = clockMs;
        game = std::make_unique<DesktopGame>(*platform);
        frames(warmFrames);
    }
    // Ends the game as closing the window does.
    void close() {
        game.reset();
        platform.reset();
    }

    MyVonkPutta& c() { return game->game(); }
    // One turn of the game's loop, 16 ms later on the game's clock; false once the window closed.
    bool turn() {
        clockMs += 16;
        static_cast<plat::SdlStage&>(platform->stage()).fixedClockMs = clockMs;
        const Uint32 start = SDL_GetTicks();
        const bool on = game->loopOnce();
        const Uint32 spent = SDL_GetTicks() - start;
        if (spent < Uint32(minTurnMs)) SDL_Delay(Uint32(minTurnMs) - spent);
        return on;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(turn());
    }
    // Runs frames until `done` holds; false when it did not within `limitMs` of game time.
    bool until(const std::function<bool()>& done, double limitMs = 15000) {
        for (double spent = 0; spent < limitMs; spent += 16) {
            if (done()) return true;
            if (!turn()) return false;
        }
        return done();
    }

    static void push(SDL_Event ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1); }
    // A finger of a touch screen, at a window point.
    static void finger(Uint32 type, int id, double x, double y) {
        SDL_Event ev{};
        ev.type = type;
        ev.tfinger.touchId = 3;
        ev.tfinger.fingerId = id;
        ev.tfinger.x = float(x / kW);
        ev.tfinger.y = float(y / kH);
        push(ev);
    }
    static void key(Uint32 type, SDL_Keycode k, Uint16 mod = 0) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.keysym.sym = k;
        ev.key.keysym.mod = mod;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(ev);
    }
    static void text(const char* s) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        SDL_strlcpy(ev.text.text, s, sizeof ev.text.text);
        push(ev);
    }
    // The centre of a button's touch area, in window pixels (the stage is the window here).
    bool buttonCentre(const BtnPtr& b, double* x, double* y) {
        Rect r;
        if (!b || !b->ii || !c().rootBounds(b->ii.get(), r)) return false;
        *x = (r.left + r.right) / 2 / c().force_game_scale;
        *y = (r.top + r.bottom) / 2 / c().force_game_scale;
        return true;
    }

    // Ends the player's game the way the arena does: the snake is carried to just inside the
    // deadly edge, heading out, and runs across it.
    bool dieAtTheEdge() {
        MyVonkPutta& g = c();
        if (!g.snake) return false;
        MyVonk& s = *g.snake;
        const double a = s.ang;
        const double tx = g.grd + std::cos(a) * (g.grd98 - 30) - s.xx,
                     ty = g.grd + std::sin(a) * (g.grd98 - 30) - s.yy;
        s.xx += tx;
        s.yy += ty;
        for (auto& p : s.pts) p->xx += tx, p->yy += ty;
        g.view_xx += tx, g.view_yy += ty;
        return until([&] { return !g.snake || g.snake->dead; }, 1500);
    }

  private:
    std::string folder_;
    uint64_t seed_;
};

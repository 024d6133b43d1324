// Shared pieces of the fuzz programs: a reader of the fuzzer's bytes, a report that stops the
// run, and one whole game on the headless platform that lives for the whole fuzzing run.
#pragma once

#include "platform/headless/headless.h"
#include "shell/vonk.h"
#include "support/game_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

namespace fuzz {

// Stops the run: libFuzzer (and the replay driver) report the input that got here.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// Takes values off the front of the input; past its end every value is 0.
struct Bytes {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t u8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | u8();
        return v;
    }
    std::string take(size_t len) {
        len = len < n ? len : n;
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
    // A touch id: small ones most often, then negative and huge ones.
    int id() {
        switch (u8() % 4) {
        case 0:
        case 1:
            return u8() % 6;
        case 2:
            return -1 - int(u8() % 3);
        default:
            return int(u32());
        }
    }
    // A coordinate along a side of `span` pixels: on the screen, on its edges, far outside, or
    // any finite double at all.
    double coord(double span) {
        switch (u8() % 6) {
        case 0:
        case 1:
        case 2:
            return double(u8()) / 255.0 * span;
        case 3: {
            const double edges[] = {0, -0.0, span, span - 1, -1, span + 1, 0.5, span / 2};
            return edges[u8() % 8];
        }
        case 4: {
            const double far[] = {1e6,
                                  -1e6,
                                  1e18,
                                  -1e18,
                                  2147483648.0,
                                  -2147483649.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  4294967296.5};
            return far[u8() % 12];
        }
        default: {
            uint64_t bits = uint64_t(u32()) << 32 | u32();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return std::isfinite(v) ? v : 1e308; // huge but never NaN or infinite
        }
        }
    }
};

// One game for the whole run: made on first use, kept between inputs (building the textures
// takes far longer than any input), so each input goes on from where the last one left it.
struct Game {
    plat::HeadlessPlatform platform{854, 480, 5};
    std::unique_ptr<Vonk> host;
    MyVonkPutta* c = nullptr;

    Game() {
        host = std::make_unique<Vonk>(platform);
        host->firstFrame();
        c = host->main.get();
        platform.sceneImpl.tick();
        for (int i = 0; i < 10; ++i) frame(16);
    }
    static Game& get() {
        static Game* g = new Game(); // kept to the end of the process, like the fuzzer's own state
        return *g;
    }
    void frame(double ms) {
        platform.frame(ms);
        check("after a frame");
    }
    void check(const char* when) {
        std::string problem = checks::anyProblem(*c);
        if (!problem.empty()) fail(problem + " (" + when + ")");
    }
    plat::HeadlessStage& stage() { return platform.stageImpl; }
    // The player answers every open dialog, and the services' records start afresh, so that a
    // long run does not pile them up.
    void settleServices() {
        plat::RecordingServices& s = platform.servicesImpl;
        while (s.dialog.open() > 0) {
            s.dialog.answer(1);
            s.poll();
        }
        s.log.clear();
        s.dialog.shown.clear();
        s.analyticsImpl.views.clear();
        s.openedLinks.clear();
    }
    // Back to the menu as a player gets there: the snake dies, the skin chooser and the
    // settings panel are closed with their buttons, and the fades run out. Each input starts
    // here, so that an input found by the fuzzer does the same when run alone.
    void toMenu() {
        dropTouches();
        if (c->snake && !c->snake->dead && c->playing && c->dead_mtm == -1) {
            c->snake->dead = true;
            c->endSinglePlayer();
            c->showWorld();
        }
        for (int i = 0; i < 400; ++i) {
            if (c->choosing_skin && !c->ending_skin) tap(c->skinokbtn);
            if (c->settings_shown && !c->hiding_settings) tap(c->settingsokbtn);
            if (!c->playing && c->dead_mtm == -1 && !c->choosing_skin && !c->settings_shown && c->jcfr == 0)
                break;
            frame(16);
        }
        c->control_mode = ControlScheme::Arrow;
        settleServices();
    }
    // Every touch the last input left held is lifted.
    std::set<int> held;
    void dropTouches() {
        for (int id : held) stage().touchEnd(id, 1, 1);
        held.clear();
    }
    // Taps the centre of a button's picture, as a player would (nothing happens when the
    // button is hidden or disabled).
    void tap(const BtnPtr& b) {
        Rect r;
        if (!b || !c->rootBounds(b->ii.get(), r)) return;
        const double k = c->force_game_scale;
        const double x = (r.left + r.right) / 2 / k, y = (r.top + r.bottom) / 2 / k;
        stage().touchBegin(77, x, y);
        stage().touchEnd(77, x, y);
        check("after a tap");
    }
};

} // namespace fuzz

// The soak: `--demo` games on the headless platform, the autopilot touching the stage before
// every frame as the desktop's demo mode does, for QS_SOAK_MINUTES minutes of game time (16 ms
// frames, run as fast as the machine goes). Between games the player opens the settings panel
// and picks the other scheme, so the real store in a temporary folder is written every game.
// The autopilot plays well: a game that has lasted 80 s of game time (a quarter of the run in a
// short one) is ended by carrying the player's head out over the deadly edge (the world's own
// edge rule then kills it), so that the run holds many games, deaths, resets and store writes.
//   - the world and input checks hold after every frame;
//   - the heap stops growing once the pools are warm: the peak of live heap bytes in each later
//     tenth of the run stays within a margin of the peak of the first fifth;
//   - every store write lands, and at the end the file holds what the game holds.
#include "platform/file_store.h"
#include "shell/autopilot.h"
#include "support/game_checks.h"
#include "support/game_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define QS_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QS_ASAN_HEAP 1
#endif
#endif
#ifdef QS_ASAN_HEAP
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer's heap, in use now
#endif

namespace {

size_t liveHeapBytes() {
#ifdef QS_ASAN_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

double soakMinutes() {
    const char* m = std::getenv("QS_SOAK_MINUTES");
    const double v = m ? std::atof(m) : 0;
    return v > 0 ? v : 3;
}

struct Soak {
    GameHarness g{854, 480, 2027};
    MyVonkPutta* c = nullptr;
    std::unique_ptr<Autopilot> pilot;
    std::string dir;
    long frames = 0, writes = 0, gameEnds = 0, panelVisits = 0;

    explicit Soak(const std::string& d) : dir(d) {
        g.platform.storeDir = dir;
        c = &g.start();
        pilot = std::make_unique<Autopilot>(*c);
    }

    void frame(bool withPilot) {
        if (withPilot) pilot->step(g.stage());
        const bool pending = c->sso_lsmtm != -1;
        g.platform.frame(16);
        ++frames;
        if (pending && c->sso_lsmtm == -1) ++writes;
        const std::string problem = checks::anyProblem(*c);
        if (!problem.empty()) FAIL() << "frame " << frames << ": " << problem;
    }

    void tap(const BtnPtr& b) {
        Rect r;
        if (!b || !c->rootBounds(b->ii.get(), r)) return;
        const double k = c->force_game_scale, x = (r.left + r.right) / 2 / k, y = (r.top + r.bottom) / 2 / k;
        g.stage().touchBegin(7, x, y);
        frame(false);
        g.stage().touchEnd(7, x, y);
    }

    // At the menu after a game: the settings panel, the other scheme, continue.
    void visitSettings() {
        tap(c->settingsbtn);
        for (int i = 0; i < 40; ++i) frame(false);
        if (!c->settings_shown) return;
        tap(c->control_mode == ControlScheme::Joystick ? c->scheme_btns[schemeRow(ControlScheme::Arrow)]
                                                       : c->scheme_btns[schemeRow(ControlScheme::Joystick)]);
        tap(c->settingsokbtn);
        for (int i = 0; i < 60; ++i) frame(false);
        ++panelVisits;
    }
};

TEST(Soak, DemoGamesForMinutesOfGameTime) {
    char tmpl[] = "/tmp/qs_soak_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const double minutes = soakMinutes();
    const long total = long(minutes * 60000 / 16);
    const long gameCap = long(std::min(80000.0, minutes * 60000 / 4) / 16); // frames
    const auto wall0 = std::chrono::steady_clock::now();
    {
        Soak s(tmpl);
        constexpr int kParts = 10;
        size_t peak[kParts] = {};
        bool wasDead = false;
        long gameStart = -1;
        while (s.frames < total) {
            s.frame(true);
            const bool alive = s.c->playing && s.c->snake && !s.c->snake->dead && s.c->dead_mtm == -1;
            if (!alive)
                gameStart = -1;
            else if (gameStart < 0)
                gameStart = s.frames;
            else if (s.frames - gameStart > gameCap) {
                MyVonk& me = *s.c->snake;
                me.xx = s.c->grd + s.c->grd;
                me.yy = s.c->grd;
                gameStart = -1;
            }
            if (::testing::Test::HasFatalFailure()) return;
            const bool dead = s.c->dead_mtm != -1;
            if (dead && !wasDead) ++s.gameEnds;
            wasDead = dead;
            // Back at the menu with no game: the player's visit to the settings panel.
            if (!s.c->playing && !dead && s.c->jcfr == 0 && s.gameEnds > s.panelVisits) s.visitSettings();
            const int part = int(std::min<long>(kParts - 1, s.frames * kParts / total));
            peak[part] = std::max(peak[part], liveHeapBytes());
        }
        // Memory: after the first fifth (warm pools, grown vectors, the store's buffers) no
        // later tenth may reach far past it.
        const size_t warm = std::max(peak[0], peak[1]);
        for (int p = 2; p < kParts; ++p)
            EXPECT_LE(peak[p], warm + warm / 10 + (512u << 10)) << "live heap grows: tenth " << p;
        // The store: written at every visit to the panel, every write landed, file == memory.
        EXPECT_GE(s.gameEnds, 2) << "too few games to mean anything";
        EXPECT_GE(s.writes, s.panelVisits) << "a write did not land";
        for (int i = 0; i < 80 && s.c->sso_lsmtm != -1; ++i) s.frame(false); // the last write lands
        EXPECT_EQ(s.c->sso_lsmtm, -1);
        auto disk = plat::openFileStore(tmpl, "QuorlSnake");
        ASSERT_NE(disk, nullptr);
        for (const char* k : {"control_mode", "best_score"}) EXPECT_EQ(disk->get(k), s.c->getSo(k)) << k;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        std::printf(
            "soak: %.0f min of game time (%ld frames) in %.0f s; %d games started, %ld ended, %ld store "
            "writes; live heap peak %zu KiB warm, %zu KiB last tenth\n",
            minutes, s.frames, wall, s.pilot->gamesStarted, s.gameEnds, s.writes, warm >> 10,
            peak[kParts - 1] >> 10);
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}

} // namespace

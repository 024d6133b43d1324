// The autopilot plays whole games on the headless platform through the stage's touch handlers.
#include "input/autopilot.h"
#include "support/game_fixture.h"

#include <cmath>
#include <cstdio>

namespace {

// Plays 8000 frames in each of three control modes, every session from the same seed, and prints
// the tallies instead of asserting on them.
TEST(AutopilotProbe, Plays) {
    for (int mode : {1, 2, 3}) {
        GameHarness h(854, 480, 11);
        MyVonkPutta& c = h.start();
        c.control_mode = mode;
        Autopilot pilot(c);
        int deaths = 0, maxLen = 0;
        bool wasAlive = false;
        int eats = 0;
        for (int i = 0; i < 8000; ++i) {
            pilot.step(h.stage());
            h.frames(1);
            const bool alive = c.snake && !c.snake->dead && c.single_player;
            // Only the change from alive to not alive counts, so true, false, false adds one; a
            // missing snake or single_player turning off ends a life too.
            if (wasAlive && !alive) ++deaths;
            wasAlive = alive;
            if (alive) maxLen = std::max(maxLen, int(c.snake->sct));
        }
        std::printf("mode %d: games %d deaths %d maxLen %d boosts %d snakes %zu\n", mode, pilot.gamesStarted, deaths, maxLen,
                    pilot.boosts, c.snakes.size());
        (void)eats;
    }
}

} // namespace

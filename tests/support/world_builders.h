// Builders of hand-made snakes for the tests of a game, whichever layer runs it: `c` is the
// world (alone, or the whole controller).
#pragma once

#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

// The finger scheme's command for a steering target (xm, ym) of the player: its way from the
// centre, none within 16 units of it; the boost as it was.
inline void fingerAt(World& w, double xm, double ym) {
    if (!w.snake) return;
    SnakeCommand& c = w.snake->cmd;
    issue(c, xm * xm + ym * ym > 256 ? std::atan2(ym, xm) : kNaN, c.boost);
}

// The player presses or lets go of the boost.
inline void holdBoost(World& w, bool on) {
    if (w.snake) issue(w.snake->cmd, kNaN, on);
}

// A game as the menu starts it: on the whole controller with the typed name and the stored
// skin, on the world alone with neither.
template <class Game> auto startGameOf(Game& g, int) -> decltype(g.startOfflineGame(), void()) {
    g.startOfflineGame();
}
template <class Game> void startGameOf(Game& g, long) {
    g.startSinglePlayer();
}

template <class Game> struct WorldBuilders : ::testing::Test {
    Game* c = nullptr;

    // Starts a game and runs no frame yet.
    MyVonk& startGame() {
        startGameOf(*c, 0);
        return *c->snake;
    }

    // Points of a straight body, tail first, `spacing` apart, ending at (hx, hy) - heading * spacing.
    std::vector<MyvonkDari*> line(int n, double hx, double hy, double heading, double spacing = 42) {
        std::vector<MyvonkDari*> pts;
        const double dx = std::cos(heading), dy = std::sin(heading);
        for (int k = n; k >= 1; --k) {
            MyvonkDari* p = c->newPoint();
            p->xx = hx - dx * spacing * k;
            p->yy = hy - dy * spacing * k;
            p->fx = p->fy = 0;
            p->da = 0;
            p->ebx = dx * spacing;
            p->eby = dy * spacing;
            pts.push_back(p);
        }
        return pts;
    }

    // A snake sized by the game's rules, as the creators leave it.
    MyVonk& addSnake(int32_t id, int n, double hx, double hy, double heading) {
        return sized(*c->newSnake(id, hx, hy, 0, heading, line(n, hx, hy, heading)));
    }

    // Points at the given places, tail first.
    std::vector<MyvonkDari*> path(const std::vector<std::pair<double, double>>& at) {
        std::vector<MyvonkDari*> pts;
        double px = kNaN, py = kNaN;
        for (auto [x, y] : at) {
            MyvonkDari* p = c->newPoint();
            p->xx = x;
            p->yy = y;
            p->ebx = x - px;
            p->eby = y - py;
            px = x;
            py = y;
            pts.push_back(p);
        }
        return pts;
    }

    // A snake with a body at the given places (tail first), sized by the game's rules.
    MyVonk& addSnakeAt(int32_t id, double hx, double hy, double heading,
                       const std::vector<std::pair<double, double>>& body) {
        return sized(*c->newSnake(id, hx, hy, 0, heading, path(body)));
    }

    // Speed, turning and size as the game's rules give a new snake of its length.
    MyVonk& sized(MyVonk& s) {
        s.sp = c->nsp1;
        s.spang = std::min(1.0, s.sp / c->spangdv);
        c->applySizeRule(s);
        s.sep = s.wsep;
        c->snl(s);
        return s;
    }

    // The boxes the camera would leave, opened to the whole arena: nothing is culled for
    // being out of view.
    void openView() {
        c->spx1 = c->spy1 = c->fpx1 = c->fpy1 = -1e9;
        c->spx2 = c->spy2 = c->fpx2 = c->fpy2 = 1e9;
    }

    // One frame's worth of clock values without going through the frame driver.
    void setStep(double vfr) {
        c->vfr = vfr;
        c->lfr = c->fr;
        c->fr += vfr;
        c->vfrb = int32_t(std::floor(c->fr)) - int32_t(std::floor(c->lfr));
        c->lfr2 = c->fr2;
        c->fr2 += 2 * vfr;
        c->vfrb2 = int32_t(std::floor(c->fr2)) - int32_t(std::floor(c->lfr2));
    }
};

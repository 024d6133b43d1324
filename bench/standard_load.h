// The standard load of the benchmarks: the player's snake steered by a careful autopilot among
// the computer snakes, with about 150 pellets around it.
#pragma once

#include "base/random.h"
#include "shell/controller.h"

#include <algorithm>
#include <cmath>

namespace standard_load {

// The player steers away from bodies near its head and from the edge, and wanders; now and then
// it boosts, which pays length back as small pellets (and makes the body glow).
inline void steerPlayer(MyVonkPutta* c, Random& rng, long frame) {
    if (!c->snake || c->snake->dead) return;
    const MyVonk& me = *c->snake;
    double best = 260, ax = 0, ay = 0;
    for (MyVonk* s : c->snakes) {
        if (s == c->snake || s->dead) continue;
        for (MyvonkDari* p : s->pts) {
            const double d = std::max(std::fabs(p->xx - me.xx), std::fabs(p->yy - me.yy));
            if (d < best) {
                best = d;
                ax = me.xx - p->xx;
                ay = me.yy - p->yy;
            }
        }
    }
    const double ex = me.xx - c->grd, ey = me.yy - c->grd, ed = std::hypot(ex, ey);
    if (best < 260) {
        const double l = std::hypot(ax, ay) + 1e-9;
        c->xm = std::round(200 * ax / l);
        c->ym = std::round(200 * ay / l);
    } else if (ed > c->grd98 - 3000) {
        c->xm = std::round(-200 * ex / ed);
        c->ym = std::round(-200 * ey / ed);
    } else if (frame % 50 == 0) {
        const double a = rng.next() * 2 * M_PI;
        c->xm = std::round(200 * std::cos(a));
        c->ym = std::round(200 * std::sin(a));
    }
    if (frame % 400 == 100) c->holdBoost(true);
    if (frame % 400 == 250) c->holdBoost(false);
}

// Fourteen hungry snakes keep the food near the player at about 50 pellets; the standard load
// has about 150, so pellets are added the way the seeding adds them.
inline void topUpFood(MyVonkPutta* c, Random& rng) {
    if (!c->snake) return;
    while (c->foods_cm1 + 1 < 150) {
        const double a = rng.next() * 2 * M_PI, d = 300 + std::pow(rng.next(), 0.3) * 950;
        const double x = std::trunc(c->snake->xx + std::cos(a) * d),
                     y = std::trunc(c->snake->yy + std::sin(a) * d);
        if (std::hypot(x - c->grd, y - c->grd) >= c->grd98) return;
        Mydtem& f = c->newFood(x, y, 2 + std::pow(rng.next(), 2.5) * 14.5, false, int32_t(rng.next() * 9));
        f.sx = int32_t(x / c->sector_size);
        f.sy = int32_t(y / c->sector_size);
    }
}

} // namespace standard_load

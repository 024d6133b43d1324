// The lanes of the stress benchmarks (world_bench, sim_bench --stress): computer snakes of 300
// points side by side in straight lanes 200 units apart, all heading east, with the player's
// snake in the middle lane, 300 points long as well; every snake marked in view.
#pragma once

#include "world/world.h"

#include <algorithm>

namespace lanes {

// A straight body of 300 points, tail first, ending one spacing behind (headX, y): plain pool
// points, without the room for easing entries that the world gives the points it lays (the
// lanes have always had plain points; with the room, the bodies take about three times the
// memory and the figures would not compare with earlier ones).
inline std::vector<MyvonkDari*> body(World& w, double headX, double y) {
    std::vector<MyvonkDari*> pts;
    for (int j = 300; j >= 1; --j) {
        MyvonkDari* p = &w.point_pool.acquire();
        *p = MyvonkDari();
        p->xx = headX - 42.0 * j;
        p->yy = y;
        p->ebx = 42;
        p->eby = 0;
        pts.push_back(p);
    }
    return pts;
}

// Fills a started game with `n` snakes in all: the player's at (x0, y0) and n - 1 computer
// snakes above and below it, with what a birth gives a computer player.
inline void fill(World& w, int n, double x0, double y0) {
    if (w.snake) issue(w.snake->cmd, 0, false); // the finger scheme's target 200 units east
    for (int k = 1; k < n; ++k) {
        const double y = y0 + 200.0 * ((k + 1) / 2) * (k % 2 ? 1 : -1);
        MyVonk* s = w.newSnake(10 + k, x0, y, k % 8, 0, body(w, x0, y));
        s->sp = w.nsp1;
        w.applySizeRule(*s);
        s->sep = s->wsep;
        w.snl(*s);
        s->iiv = true;
        s->ltipx = x0;
        s->ltipy = y;
        s->spang = std::min(1.0, s->sp / w.spangdv);
        s->fam = 0;
        s->cowardice = 84 * (1.5 + (k % 5));
        s->last_avoidance_dir_change_mtm = 0;
        s->avoidance_dir = 0;
    }
    MyVonk& me = *w.snake;
    for (MyvonkDari* p : me.pts) w.freePoint(p);
    me.pts = body(w, x0, y0);
    me.xx = x0;
    me.yy = y0;
    me.ang = me.eang = me.wang = 0;
    me.sct = 300;
    me.ltipx = x0;
    me.ltipy = y0;
    me.iiv = true;
    w.applySizeRule(me);
    w.snl(me);
}

// Body points of the living snakes, and the living snakes.
inline long points(const World& w) {
    long n = 0;
    for (const MyVonk* s : w.snakes)
        if (!s->dead) n += long(s->pts.size());
    return n;
}
inline int alive(const World& w) {
    int n = 0;
    for (const MyVonk* s : w.snakes) n += !s->dead;
    return n;
}

} // namespace lanes

// Collisions with other snakes' bodies and the arena edge, death and remains.
//
// Every living snake sweeps the tip of its head from where it was at its last test to where it
// is now and dies when that sweep crosses another living snake's polyline: the other's
// tip-to-head segment, its head-to-newest-point segment, then its links towards the tail up to
// the first dying point. There is no self-collision. Snakes are tested in list order (oldest
// first), so in a head-on meeting the older snake dies and the younger one sees it dead.
//
// Broad phase: a link of another snake is tested only when its end point lies within `reach` of
// the moved tip in x and in y. During the snakes' walk each snake carries a box around its head
// and living points, so a snake whose box lies `reach` or further from the tip is passed over
// without walking its body. The outcome is exactly the plain scan's: see crossesBody.
#include "world/sweep.h"
#include "world/world.h"

#include <algorithm>

#include <cmath>

bool sweepCrossesSegment(double t1x, double t1y, double t3x, double t3y, double p0x, double p0y, double p1x,
                         double p1y) {
    const double ax = t3x - t1x, ay = t3y - t1y;
    const double bx = p1x - p0x, by = p1y - p0y;
    const double det = ax * by - ay * bx;
    if (det == 0 || !std::isfinite(det)) return false; // parallel lines never cross
    const double t = ((p0x - t1x) * by - (p0y - t1y) * bx) / det;
    // A coordinate that one of the segments holds constant is exact on that segment's line;
    // taking it from there keeps a rounding error from missing an axis-aligned crossing.
    double ix = t1x + ax * t, iy = t1y + ay * t;
    if (bx == 0)
        ix = p0x;
    else if (ax == 0)
        ix = t1x;
    if (by == 0)
        iy = p0y;
    else if (ay == 0)
        iy = t1y;
    auto within = [](double v, double a, double b) { return a <= b ? a <= v && v <= b : b <= v && v <= a; };
    return within(ix, t1x, t3x) && within(iy, t1y, t3y) && within(ix, p0x, p1x) && within(iy, p0y, p1y);
}

int32_t World::dropRemains(MyVonk& s) {
    const double half = s.lsz / 2;
    auto drop = [&](double x, double y) {
        const double px = x + (rnd() * 2 - 1) * half;
        const double py = y + (rnd() * 2 - 1) * half;
        const int32_t colour = toInt32(std::floor(rnd() * 8));
        dropFood(px, py, 16, true, colour);
    };
    double ax = s.xx, ay = s.yy;
    int32_t dropped = 0;
    for (size_t k = s.pts.size(); k-- > 0;) {
        const MyvonkDari& b = *s.pts[k];
        if (b.dying) break;
        drop(ax, ay);
        drop((ax + b.xx) / 2, (ay + b.yy) / 2);
        ax = b.xx;
        ay = b.yy;
        dropped += 2;
    }
    return dropped;
}

void World::refreshBodyBox(MyVonk& b) const {
    // Over the end points of the links that crossesBody tests (the head, then the points from the
    // newest back to the first dying one), which are also the points the computer players look at
    // for threats. A NaN coordinate opens its axis entirely: a distance test can still pass on the
    // other axis alone (the larger of NaN and y is y).
    double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
    bool openX = false, openY = false;
    auto take = [&](double x, double y) {
        if (x < x1) x1 = x;
        if (x > x2) x2 = x;
        if (y < y1) y1 = y;
        if (y > y2) y2 = y;
        openX |= std::isnan(x);
        openY |= std::isnan(y);
    };
    take(b.xx, b.yy);
    for (size_t k = b.pts.size(); k-- > 0;) {
        const MyvonkDari& p = *b.pts[k];
        if (p.dying) break;
        take(p.xx, p.yy);
    }
    if (openX) x1 = -HUGE_VAL, x2 = HUGE_VAL;
    if (openY) y1 = -HUGE_VAL, y2 = HUGE_VAL;
    b.body_x1 = x1;
    b.body_y1 = y1;
    b.body_x2 = x2;
    b.body_y2 = y2;
    b.body_box_ok = collision_broad_phase;
}

void World::refreshBodyBoxes() {
    for (MyVonk* b : snakes) refreshBodyBox(*b);
}

void World::dropBodyBoxes() {
    for (MyVonk* b : snakes) b->body_box_ok = false;
    body_grid_ok = false;
    walk_snakes.clear();
}

void World::buildBodyGrid(double reach) {
    body_grid_ok = false;
    walk_snakes.clear();
    // A few snakes are quicker to walk than to file into cells (a game has at most 15).
    if (snakes.size() < body_grid_from) return;
    if (!collision_broad_phase || !(grd > 0) || !std::isfinite(grd)) return;
    // The widest reach of a tip over a body (both of the largest scale, a little grown), and
    // the most a head moves in its turn.
    double maxSc = 0;
    for (const MyVonk* b : snakes) {
        if (!std::isfinite(b->sc)) return;
        maxSc = std::max(maxSc, b->sc);
    }
    const double margin = std::max(reach, 4.444 * 2 * (maxSc + 1) * 29 / 2 + 2 * msl + 1);
    const double side = 2 * grd;
    const int32_t n = std::min<int32_t>(4096, int32_t(side / body_grid_cell) + 1);
    if (n != body_grid_side || body_grid.size() != size_t(n) * size_t(n)) {
        body_grid_side = n;
        body_grid.assign(size_t(n) * size_t(n), {});
        // Room for a full game's snakes in every cell, so that a running game need not grow one.
        for (auto& cell : body_grid) cell.reserve(16);
        walk_snakes.reserve(64);
    }
    for (auto& cell : body_grid) cell.clear();
    auto column = [&](double v) {
        return int32_t(std::clamp(std::floor(v / body_grid_cell), 0.0, double(n - 1)));
    };
    for (size_t k = 0; k < snakes.size(); ++k) {
        const MyVonk& b = *snakes[k];
        if (!b.body_box_ok || !std::isfinite(b.body_x1) || !std::isfinite(b.body_y1) ||
            !std::isfinite(b.body_x2) || !std::isfinite(b.body_y2))
            return; // an open box: every tip must see this snake
        walk_snakes.push_back(snakes[k]);
        const int32_t cx1 = column(b.body_x1 - margin), cx2 = column(b.body_x2 + margin);
        const int32_t cy1 = column(b.body_y1 - margin), cy2 = column(b.body_y2 + margin);
        for (int32_t y = cy1; y <= cy2; ++y)
            for (int32_t x = cx1; x <= cx2; ++x)
                body_grid[size_t(y) * size_t(n) + size_t(x)].push_back(uint32_t(k));
    }
    body_grid_ok = true;
}

bool World::crossesBody(const MyVonk& s, double t1x, double t1y, double t2x, double t2y, double ux, double uy,
                        const MyVonk& b) const {
    const double reach = 4.444 * (s.sc + b.sc) * 29 / 2;
    // Every link's end point p has p.x <= body_x2, so t2x - p.x >= t2x - body_x2 after rounding
    // too (rounding keeps order): when that is at least `reach`, |p.x - t2x| < reach fails for
    // every link, and likewise on the other three sides. Comparisons with NaN reject nothing.
    if (b.body_box_ok && (t2x - b.body_x2 >= reach || b.body_x1 - t2x >= reach || t2y - b.body_y2 >= reach ||
                          b.body_y1 - t2y >= reach))
        return false;
    const double far = b.sc * 29 / 2;
    const double t3x = t2x + ux * far, t3y = t2y + uy * far;
    auto test = [&](double p0x, double p0y, double p1x, double p1y) {
        if (!(std::fmax(std::fabs(p1x - t2x), std::fabs(p1y - t2y)) < reach)) return false;
        return sweepCrossesSegment(t1x, t1y, t3x, t3y, p0x, p0y, p1x, p1y);
    };
    if (test(b.ltipx, b.ltipy, b.xx, b.yy)) return true;
    double p0x = b.xx, p0y = b.yy;
    for (size_t k = b.pts.size(); k-- > 0;) {
        const MyvonkDari& p = *b.pts[k];
        if (p.dying) break;
        if (test(p0x, p0y, p.xx, p.yy)) return true;
        p0x = p.xx;
        p0y = p.yy;
    }
    return false;
}

bool World::collideAndDie(MyVonk& s) {
    // The tip sweeps from its last place to half a body width ahead of the moved head.
    const int ai = angleIndex(s.ang, pm2);
    const double ux = angx[size_t(ai)], uy = angy[size_t(ai)];
    const double t1x = s.ltipx, t1y = s.ltipy;
    const double t2x = s.xx + ux * s.sc * 29 / 2, t2y = s.yy + uy * s.sc * 29 / 2;
    s.ltipx = t2x;
    s.ltipy = t2y;
    s.hlt = true;

    int32_t remains_dropped = 0;
    auto against = [&](const MyVonk& b) {
        if (&b == &s || b.dead) return;
        if (crossesBody(s, t1x, t1y, t2x, t2y, ux, uy, b)) {
            if (!s.collided) s.killer = b.id;
            s.collided = true;
            remains_dropped += dropRemains(s);
        }
    };
    if (body_grid_ok && std::isfinite(t2x) && std::isfinite(t2y)) {
        // The snakes of the tip's cell, from the end of the list as in the plain walk. A snake
        // that left the list during the walk is dead and is passed over like a dead one.
        const int32_t n = body_grid_side;
        const auto cell = [&](double v) {
            return size_t(std::clamp(std::floor(v / body_grid_cell), 0.0, double(n - 1)));
        };
        const std::vector<uint32_t>& near = body_grid[cell(t2y) * size_t(n) + cell(t2x)];
        for (size_t j = near.size(); j-- > 0;) against(*walk_snakes[near[j]]);
    } else {
        for (size_t j = snakes.size(); j-- > 0;) against(*snakes[j]);
    }

    if (!(arenaDistance(s.xx, s.yy) > grd98) && !s.collided) return false;

    // Death: the id is free again at once (in a room, from the next step); the body fades
    // where it lies.
    if (record_events) {
        SnakeEvent e;
        e.kind = SnakeEvent::Died;
        e.id = s.uid;
        e.killer = s.collided ? s.killer : 0;
        e.score = toInt32(finalScore(s));
        e.remains = remains_dropped;
        events.snakes.push_back(e);
        if (s.id > 0 && size_t(s.id) < held_ids.size()) held_ids[size_t(s.id)] = 1;
    }
    auto at = os.find("s" + std::to_string(s.id));
    if (at != os.end() && at->second == &s) os.erase(at);
    s.id = -1234;
    s.dead = true;
    s.dead_amt = 0;
    s.edir = 0;
    s.collided = false;
    if (&s == snake) endSinglePlayer();
    return true;
}

// Snake motion: turning, advancing, the body step, tightening, boosting and the drawing-only
// smoothing of the snakes in view.
#include "world/heading.h"
#include "world/smoothing.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a heading in [0, 2pi) after a turn step.
double normaliseHeading(double a) {
    if (a < 0 || a >= WorldState::pi2) {
        a = std::fmod(a, WorldState::pi2);
        if (a < 0) a += WorldState::pi2;
    }
    return a;
}

// Turns `a` by `step` in direction `dir` (1 smaller, 2 larger), ending the turn on `target`.
void turnTowards(double& a, int32_t& dir, double target, double step) {
    if (dir == 1) {
        a = normaliseHeading(a - step);
        if (shortestTurn(a, target) > 0) {
            a = target;
            dir = 0;
        }
    } else if (dir == 2) {
        a = normaliseHeading(a + step);
        if (shortestTurn(a, target) < 0) {
            a = target;
            dir = 0;
        }
    }
}

double approach(double v, double target, double step) {
    if (v < target) return std::min(v + step, target);
    if (v > target) return std::max(v - step, target);
    return v;
}

// Consumes k slots of a smoothing ring; `value` takes the last slot consumed.
void consumeRing(std::vector<double>& ring, int32_t& pos, int32_t& togo, double& value, int32_t ticks) {
    if (togo > 0 && !ring.empty()) {
        const int32_t k = std::min(ticks, togo);
        togo -= k;
        const int32_t n = int32_t(ring.size());
        for (int32_t j = 0; j < k; ++j) {
            pos %= n;
            value = ring[size_t(pos)];
            ring[size_t(pos)] = 0;
            pos = (pos + 1) % n;
        }
    }
    if (togo == 0) {
        togo = -1;
        value = 0;
    }
}

int32_t firstLivePoint(const MyVonk& s) {
    for (size_t j = 0; j < s.pts.size(); ++j)
        if (!s.pts[j]->dying) return int32_t(j);
    return -1;
}

} // namespace

void feedRing(std::vector<double>& ring, int32_t pos, int32_t& togo, double& value, double delta,
              const std::vector<double>& easing) {
    if (ring.empty()) return;
    const size_t n = ring.size();
    const size_t start = size_t(pos) % n;
    for (size_t k = 0; k < n && k < easing.size(); ++k) ring[(start + k) % n] -= delta * easing[k];
    value = ring[start];
    togo = int32_t(n);
}

void World::moveSnakes() {
    refreshBodyBoxes();
    buildBodyGrid();
    const bool rules = single_player || policy == WorldPolicy::Room;
    for (size_t i = snakes.size(); i-- > 0;) {
        if (i >= snakes.size()) continue; // a death earlier in the walk may shorten the list
        MyVonk* const hold = snakes[i];
        MyVonk& s = *hold;
        moveSnake(s, rules, rules);

        // A dead snake that has faded out leaves the list.
        if (s.dead && s.dead_amt >= 1) {
            auto at = i < snakes.size() && snakes[i] == hold ? snakes.begin() + std::ptrdiff_t(i)
                                                             : std::find(snakes.begin(), snakes.end(), hold);
            if (at != snakes.end()) {
                s.body_box_ok = false;
                snakes.erase(at);
                retireSnake(hold);
            }
        }
    }
    dropBodyBoxes(); // outside the walk, nothing keeps them current
}

void World::moveSnake(MyVonk& s, bool collide, bool lay) {
    const double m = mamu * vfr * s.scang * s.spang;
    const double c = std::min(s.sp * vfr / 4, double(s.msl));

    // Drawn speed and length.
    if (!s.dead) {
        if (s.iiv) {
            s.tsp = approach(s.tsp, s.sp, 0.3 * vfr);
            if (s.tsp > s.fsp) s.sfr += (s.tsp - s.fsp) * vfr * 0.021;
            consumeRing(s.fls, s.flpos, s.fltg, s.fl, vfrb);
            s.cfl = s.tl + s.fl;
        } else {
            s.cfl = s.tl;
        }
    }

    // Turning, dead or alive.
    if (s.dir == 0)
        s.ang = s.wang;
    else
        turnTowards(s.ang, s.dir, s.wang, m);

    // Drawn head angle: blends from the previous link into the direction of the newest one.
    if (s.ehl != 1) s.ehl = std::min(1.0, s.ehl + 0.03 * vfr);
    if (!s.pts.empty()) {
        const MyvonkDari& p = *s.pts.back();
        double hx = s.xx - (p.xx + p.fx), hy = s.yy - (p.yy + p.fy);
        if (s.ehl < 1) {
            hx += p.ebx * (1 - s.ehl);
            hy += p.eby * (1 - s.ehl);
        }
        s.wehang = std::atan2(hy, hx);
    }
    if (!s.dead && s.ehang != s.wehang) {
        const double v = shortestTurn(s.ehang, s.wehang);
        if (v < 0)
            s.edir = 1;
        else if (v > 0)
            s.edir = 2;
    }
    turnTowards(s.ehang, s.edir, s.wehang, 0.1 * vfr);

    int32_t last = int32_t(s.pts.size()) - 1;

    if (!s.dead) {
        const int ai = angleIndex(s.ang, pm2);
        s.xx += angx[size_t(ai)] * c;
        s.yy += angy[size_t(ai)] * c;
        s.chl += c / s.msl;
        const bool died = collide && collideAndDie(s);
        if (lay && !died && !s.dead) bodyStep(s);
    }

    // Dying tail points expire and go back to the pool.
    for (int32_t j = last; j >= 0; --j) {
        MyvonkDari& p = *s.pts[size_t(j)];
        if (!p.dying) continue;
        p.da += 0.0015 * vfr;
        if (p.da > 1) {
            MyvonkDari* gone = s.pts[size_t(j)];
            s.pts.erase(s.pts.begin() + j);
            --last;
            gone->dying = false;
            points_dp.add(gone);
        }
    }
    // Displaced points ease back onto their positions.
    for (int32_t j = last; j >= 0; --j) {
        MyvonkDari& p = *s.pts[size_t(j)];
        if (p.eiu <= 0) continue;
        double sx = 0, sy = 0;
        for (int32_t e = p.eiu - 1; e >= 0; --e) {
            const size_t k = size_t(e);
            p.efs[k] += p.ems[k] == 2 ? vfrb2 : vfrb;
            if (p.efs[k] >= hfc) {
                --p.eiu;
                if (e != p.eiu) {
                    const size_t l = size_t(p.eiu);
                    p.exs[k] = p.exs[l];
                    p.eys[k] = p.eys[l];
                    p.efs[k] = p.efs[l];
                    p.ems[k] = p.ems[l];
                }
            } else {
                const double h = hfas[size_t(toInt32(p.efs[k]))];
                sx += p.exs[k] * h;
                sy += p.eys[k] * h;
            }
        }
        p.fx = sx;
        p.fy = sy;
    }

    // Pupils look towards the eye direction.
    const int ei = angleIndex(s.eang, pm2);
    s.rex = approach(s.rex, angx[size_t(ei)] * s.pma, vfr / 6);
    s.rey = approach(s.rey, angy[size_t(ei)] * s.pma, vfr / 6);

    // Position of the pattern between body points (drawing only, runs in or out of view).
    consumeRing(s.fchls, s.fpos, s.ftg, s.fchl, vfrb);

    // Its head and body have moved: the others see its new box.
    refreshBodyBox(s);

    // Fades close the turn: a dead snake fades out (and then leaves the list), a new one fades in.
    if (s.dead)
        s.dead_amt = std::min(1.0, s.dead_amt + 0.02 * vfr);
    else if (s.alive_amt < 1)
        s.alive_amt = std::min(1.0, s.alive_amt + 0.015 * vfr);
}

void World::bodyStep(MyVonk& s) {
    if (s.pts.empty()) return;
    const MyvonkDari& newest = *s.pts.back();
    const double dx = s.xx - newest.xx, dy = s.yy - newest.yy;
    const double adx = std::fabs(dx), ady = std::fabs(dy);
    double d;
    if (adx < 15 && ady < 15 && !dist16t.empty())
        d = dist16t[size_t((toInt32(ady * 16) << 8) | toInt32(adx * 16))];
    else
        d = std::sqrt(dx * dx + dy * dy);
    if (!(d >= s.msl)) return;

    // Growth keeps the tail; otherwise the tail gives up a point.
    bool grew = false;
    if (s.fam >= 1) {
        s.fam -= 1;
        s.sct += 1;
        grew = true;
    } else {
        const int32_t t = firstLivePoint(s);
        if (t >= 0) s.pts[size_t(t)]->dying = true;
    }

    // A new point at the head.
    s.pts.push_back(layPoint(s.xx, s.yy, s.xx - newest.xx, s.yy - newest.yy));
    s.laid += 1;

    // Tighten: every older point is pulled towards its newer neighbour; the three newest stay.
    const int32_t n = int32_t(s.pts.size());
    if (n >= 4) {
        const MyvonkDari* anchor = s.pts[size_t(n - 3)];
        int32_t cnt = 1;
        for (int32_t j = n - 4; j >= 0; --j, ++cnt) {
            const double w = cnt <= 4 ? cst * cnt / 4 : cst;
            MyvonkDari& q = *s.pts[size_t(j)];
            const double mx = (anchor->xx - q.xx) * w, my = (anchor->yy - q.yy) * w;
            q.xx += mx;
            q.yy += my;
            if (s.iiv) {
                // Keep the drawn position for now and let it ease after the point.
                q.fx -= mx;
                q.fy -= my;
                const size_t e = size_t(q.eiu);
                if (e == q.exs.size()) {
                    q.exs.push_back(-mx);
                    q.eys.push_back(-my);
                    q.efs.push_back(0);
                    q.ems.push_back(2);
                } else {
                    q.exs[e] = -mx;
                    q.eys[e] = -my;
                    q.efs[e] = 0;
                    q.ems[e] = 2;
                }
                q.eiu += 1;
            }
            anchor = &q;
        }
    }

    applySizeRule(s);
    if (grew) snl(s);

    // Restart the position along the newest link; in view the jump is smoothed for drawing.
    const double o = s.chl - 1;
    s.chl = 0;
    if (s.iiv) feedRing(s.fchls, s.fpos, s.ftg, s.fchl, s.chl - o, rfas);
    s.ehl = 0;
}

void World::payBoost(MyVonk& s) {
    if (!s.accelerating || !(ctm - s.last_poop_tm > 150)) return;
    s.last_poop_tm = ctm;
    if (s.sct > 2 || s.fam >= 0.14) {
        const int32_t t = firstLivePoint(s);
        if (t >= 0) {
            const MyvonkDari& p = *s.pts[size_t(t)];
            const double x = toInt32(p.xx), y = toInt32(p.yy);
            if (arenaDistance(x, y) < grd98) {
                const double size = 3 + std::pow(rnd(), 2.5);
                const int32_t colour = toInt32(std::floor(9 * rnd()));
                dropFood(x, y, size, true, colour);
            }
        }
    }
    s.fam -= 0.16 * growthFactor(s.sct + s.fam);
    if (s.fam <= 0) {
        if (s.sct <= 2) {
            s.fam = 0;
            s.accelerating = false;
        } else {
            s.fam += 0.999999999;
            const int32_t t = firstLivePoint(s);
            if (t >= 0) s.pts[size_t(t)]->dying = true;
            s.sct -= 1;
            applySizeRule(s);
        }
    }
    snl(s);
}

void World::boostRamp() {
    for (size_t i = snakes.size(); i-- > 0;) rampBoost(*snakes[i]);
}

void World::rampBoost(MyVonk& s) {
    const double k = 1 + 0.305 * (s.sc - 1);
    if (s.accelerating && s.acceleration_amount < 0.9999) {
        s.acceleration_amount = std::min(1.0, s.acceleration_amount + 0.015 * vfr / k);
    } else if (!s.accelerating && s.acceleration_amount > 0) {
        s.acceleration_amount = std::max(0.0, s.acceleration_amount - 0.02 * vfr / k);
    } else {
        return;
    }
    s.sp = s.normal_speed + (nsp3 - s.normal_speed) * s.acceleration_amount;
    s.spang = std::min(1.0, s.sp / spangdv);
}

void World::applyCommand(MyVonk& s) {
    // The boost is a held button: pressing starts it, letting go ends it (and a boost the length
    // rule stopped stays stopped until the next press).
    const SnakeCommand& c = s.cmd;
    if (std::isfinite(c.heading)) {
        s.eang = c.heading;
        wantHeading(s, c.heading);
    }
    if (c.boost != s.boost_held) {
        s.boost_held = c.boost;
        s.accelerating = c.boost;
    }
}

void World::wantHeading(MyVonk& s, double angle) {
    if (!std::isfinite(angle)) return;
    angle = wrapHeading(angle);
    const double v = shortestTurn(s.ang, angle);
    if (v != 0) {
        s.dir = v < 0 ? 1 : 2;
        s.wang = angle;
    }
}

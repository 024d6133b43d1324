// Computer snakes: culling far ones, birth out of sight, and their steering.
//
// Computer snakes move, eat, boost and die by the player's rules; only their decisions live
// here. Several of their time fields start unset (NaN): a comparison "now past an unset time"
// is false, so a new snake chooses no food before its first threat and heads for the player.
#include "world/heading.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = WorldState::pi2 / 2;

double chebyshev(double dx, double dy) {
    return std::fmax(std::fabs(dx), std::fabs(dy));
}

} // namespace

void World::cullFarSnakes() {
    // Offline every snake out of sight goes; a room keeps its computer snakes up to its target
    // and lets go only of ones that no player sees, the oldest first.
    const bool room = policy == WorldPolicy::Room;
    int32_t excess = room ? computerCount() - std::max(0, target_snakes - playerCount()) : INT32_MAX;
    for (size_t i = snakes.size(); i-- > 0 && excess > 0;) {
        MyVonk* s = snakes[i];
        if (s == snake || (room && (s->player_owned || s->dead))) continue;
        bool inside = false;
        if (room) {
            inside = seenByPlayers(*s);
        } else {
            for (const MyvonkDari* p : s->pts) {
                if (p->dying) continue;
                if (p->xx >= spx1 && p->xx <= spx2 && p->yy >= spy1 && p->yy <= spy2) {
                    inside = true;
                    break;
                }
            }
        }
        if (inside) continue;
        // Gone at once: no remains, no fade.
        removeSnakeNow(s);
        --excess;
    }
}

void World::removeSnakeNow(MyVonk* s) {
    auto it = std::find(snakes.begin(), snakes.end(), s);
    if (it != snakes.end()) snakes.erase(it);
    auto at = os.find("s" + std::to_string(s->id));
    if (at != os.end() && at->second == s) os.erase(at);
    retireSnake(s);
}

void World::birthComputerSnakes() {
    if (policy == WorldPolicy::Room) {
        // A room fills up to its target, a few births a pass.
        // The clearance test passes over the snakes whose boxes lie out of its reach.
        if (computerCount() + playerCount() >= target_snakes) return;
        refreshBodyBoxes();
        for (int32_t k = 0; k < births_per_pass && computerCount() + playerCount() < target_snakes; ++k)
            birthComputerSnake();
        dropBodyBoxes();
        return;
    }
    if (!snake || snakes.size() >= 15 || !(ctm - last_fake_snake_creation_tm > 700)) return;
    last_fake_snake_creation_tm = ctm; // also when the birth is given up
    birthComputerSnake();
}

void World::birthComputerSnake() {
    const bool room = policy == WorldPolicy::Room;
    int32_t id = -1;
    for (int k = 0; k < 20 && id < 0; ++k) {
        const int32_t t = toInt32(10 + rnd() * 65000);
        if (idFree(t)) id = t;
    }
    if (id < 0) return;

    const double dirn = pi2 * rnd();
    int32_t skin = toInt32(std::floor(rnd() * 9));
    if (rnd() < 0.5) skin = std::min(toInt32(std::floor(rnd() * (max_skin_cv + 1))), max_skin_cv);
    // Offline the head comes in 1200 units from the player, out of sight; in a room anywhere in
    // the arena where no player looks.
    double hx, hy;
    if (room) {
        const double r = grd98 * 0.95 * std::sqrt(rnd()), a = pi2 * rnd();
        hx = toInt32(grd + r * std::cos(a));
        hy = toInt32(grd + r * std::sin(a));
        if (seenByPlayers(hx, hy)) return;
    } else {
        hx = toInt32(snake->xx + 1200 * std::cos(dirn));
        hy = toInt32(snake->yy + 1200 * std::sin(dirn));
    }
    const std::string* name = nullptr;
    if (!fake_names.empty()) {
        const size_t k =
            std::min(size_t(toInt32(std::floor(rnd() * double(fake_names.size())))), fake_names.size() - 1);
        name = &fake_names[k];
    }
    const double q = rnd();
    const int32_t n = 2 + toInt32(std::floor(70 * q * q));
    const double b0 = dirn + 0.9 * rnd() - 0.45;
    const double h = b0 + kPi;

    // The body is laid outward from the head, curving gently; it must stay inside the arena
    // and clear of every other snake.
    std::vector<MyvonkDari*>& pts = birth_pts;
    pts.clear();
    pts.reserve(2 + 70); // the longest body a birth can lay, so the scratch list grows only once
    pts.resize(size_t(n));
    auto giveUp = [&] {
        for (MyvonkDari* p : pts) freePoint(p);
        pts.clear();
    };
    double x = hx, y = hy, b = b0;
    for (int32_t j = 0; j < n; ++j) {
        const double dx = msl * std::cos(b), dy = msl * std::sin(b);
        x += dx;
        y += dy;
        b += 3 * (rnd() - 0.5) / n;
        if (arenaDistance(x, y) > grd98 || (room && seenByPlayers(x, y))) return giveUp();
        pts[size_t(n - 1 - j)] = layPoint(x, y, dx, dy);
        for (const MyVonk* o : snakes) {
            // A box 160 or further away holds no point nearer (see crossesBody).
            if (o->body_box_ok && (x - o->body_x2 >= 160 || o->body_x1 - x >= 160 || y - o->body_y2 >= 160 ||
                                   o->body_y1 - y >= 160))
                continue;
            for (size_t k = o->pts.size(); k-- > 0;) {
                const MyvonkDari& op = *o->pts[k];
                if (op.dying) break;
                if (std::fabs(op.xx - x) < 160 && std::fabs(op.yy - y) < 160) return giveUp();
            }
        }
    }

    MyVonk* s = newSnake(id, hx, hy, skin, h, std::move(pts));
    pts.clear();
    if (name) s->nick = *name;
    s->cowardice = 84 * (1.5 + 4 * rnd());
    s->last_avoidance_dir_change_mtm = 0;
    s->avoidance_dir = 0;
    startSnake(*s, h);
    if (room) refreshBodyBox(*s); // the next birth's clearance test sees it
}

void World::steerComputerSnakes() {
    // Offline the player is the one the computer snakes hunt and head for; in a room each one
    // takes the player nearest to it (and steers every snake the computer holds).
    const bool room = policy == WorldPolicy::Room;
    if (!room && !snake) return;
    const double now = ctm;
    refreshBodyBoxes(); // nothing moves while the computer players decide
    if (room) {
        // Hundreds of snakes: the threat search looks only at the snakes filed in the cell of
        // the head, the cells widened by the farthest threat radius (the same answer as the
        // plain walk: every other snake's box lies beyond the radius). And the players apart.
        double far = 0;
        player_snakes.clear();
        for (MyVonk* o : snakes) {
            if (o->ctl == Controller::Computer && std::isfinite(o->cowardice))
                far = std::max(far, 2 * o->cowardice);
            if (o->player_owned && !o->dead) player_snakes.push_back(o);
        }
        sortPlayerSnakes();
        buildBodyGrid(far + 1);
    }
    for (size_t i = snakes.size(); i-- > 0;) {
        MyVonk& s = *snakes[i];
        if (room ? s.ctl != Controller::Computer || s.dead : &s == snake) continue;
        const MyVonk* nearest = room ? nearestPlayer(s.xx, s.yy, &s) : snake;

        // 1. The nearest body point of another snake within the threat radius.
        double reach = s.accelerating ? s.cowardice * 2 : s.cowardice;
        bool threat = false;
        double tx = 0, ty = 0;
        auto look = [&](const MyVonk& o) {
            if (&o == &s) return;
            // A snake whose box lies `reach` or further away in x or in y has no point closer:
            // |p.x - s.x| >= s.x - body_x2 >= reach after rounding too (see crossesBody).
            if (o.body_box_ok && (s.xx - o.body_x2 >= reach || o.body_x1 - s.xx >= reach ||
                                  s.yy - o.body_y2 >= reach || o.body_y1 - s.yy >= reach))
                return;
            const bool isPlayer = room ? o.player_owned : &o == nearest;
            int32_t walked = 0;
            for (size_t k = o.pts.size(); k-- > 0;) {
                const MyvonkDari& p = *o.pts[k];
                if (p.dying) break;
                ++walked;
                if (isPlayer && walked <= 2) continue; // the player's newest points are its head
                const double d = chebyshev(p.xx - s.xx, p.yy - s.yy);
                if (d < reach) {
                    if (!threat) s.change_target_after_mtm = now + 1000 + toInt32(rnd() * 500);
                    threat = true;
                    reach = d;
                    tx = p.xx;
                    ty = p.yy;
                }
            }
        };
        if (body_grid_ok && std::isfinite(s.xx) && std::isfinite(s.yy)) {
            const int32_t n = body_grid_side;
            const auto cell = [&](double v) {
                return size_t(std::clamp(std::floor(v / body_grid_cell), 0.0, double(n - 1)));
            };
            const std::vector<uint32_t>& near = body_grid[cell(s.yy) * size_t(n) + cell(s.xx)];
            for (size_t j = near.size(); j-- > 0;) look(*walk_snakes[near[j]]);
        } else {
            for (size_t j = snakes.size(); j-- > 0;) look(*snakes[j]);
        }

        // 2. With no threat for a while the side of the next veer alternates.
        if (!threat && now - s.last_avoidance_dir_change_mtm > 2000) {
            s.last_avoidance_dir_change_mtm = now;
            s.avoidance_dir = s.avoidance_dir == 1 ? 2 : 1;
        }

        // 3. The nearest uneaten pellet, when it is time to choose or the target was eaten.
        // The target is read from the pellet while it is in use, else from the copy the snake kept.
        const Mydtem* kept = food_pool.get(s.target_food);
        if (now > s.change_target_after_mtm || (s.target_food && (kept ? kept->eaten : s.target_eaten))) {
            Mydtem* best = nullptr;
            if (!food_grid.empty()) {
                best = nearestFood(s.xx, s.yy);
            } else {
                double bd = 0;
                for (int32_t k = foods_cm1; k >= 0; --k) {
                    Mydtem* f = foods[size_t(k)];
                    if (f->eaten) continue;
                    const double d = chebyshev(f->xx - s.xx, f->yy - s.yy);
                    if (!best || d < bd) {
                        best = f;
                        bd = d;
                    }
                }
            }
            if (best) {
                kept = best;
                s.target_food = food_pool.handleOf(*best);
                s.target_xx = best->xx;
                s.target_yy = best->yy;
                s.target_eaten = false;
                best->targeted = true;
                s.change_target_after_mtm = now + 3000 + toInt32(rnd() * 500);
            }
        }

        // 4. A hunt of the player; one may start per window shared by every computer snake.
        if (s.violent) {
            if (now > s.stop_violence_after_tm) s.violent = false;
        } else if (nearest && s.sct > 10 && nearest->sct > 7 && now > allow_violence_after_tm &&
                   rnd() < 0.3) {
            allow_violence_after_tm = now + 16000 - (nearest->sct - 7) * 25;
            s.violent = true;
            s.stop_violence_after_tm = now + 4000 + std::floor(rnd() * 7500);
        }

        // 5. A dash, now and then.
        if (s.excited) {
            if (now > s.stop_excitement_after_tm) s.excited = false;
        } else if (s.sct > 10 && rnd() < 0.001) {
            s.excited = true;
            s.stop_excitement_after_tm = now + 500 + std::floor(rnd() * 3000);
        }

        // 6. It boosts while hunting or dashing.
        s.accelerating = s.violent || s.excited;

        // 7. Away from a threat, else across the player's way, else to food, else to the player.
        double angle;
        if (threat) {
            angle = std::atan2(s.yy - ty, s.xx - tx) + (s.avoidance_dir == 1 ? 0.26 : -0.26);
        } else if (s.violent && nearest) {
            const int ai = angleIndex(nearest->ang, pm2);
            const double px = nearest->xx + angx[size_t(ai)] * 95, py = nearest->yy + angy[size_t(ai)] * 95;
            angle = std::atan2(py - s.yy, px - s.xx);
        } else if (s.target_food) {
            const double fx = kept ? kept->xx : s.target_xx, fy = kept ? kept->yy : s.target_yy;
            angle = std::atan2(fy - s.yy, fx - s.xx);
        } else if (nearest) {
            angle = std::atan2(nearest->yy - s.yy, nearest->xx - s.xx);
        } else {
            continue; // no food and no player: it keeps its heading
        }

        // 8. Turn towards that heading, the shorter way round.
        if (!std::isfinite(angle)) continue;
        angle = wrapHeading(angle);
        const double v = shortestTurn(s.ang, angle);
        if (v != 0) {
            if (v < 0)
                s.dir = 1;
            else if (v > 0)
                s.dir = 2;
            s.wang = s.eang = angle;
        }
    }
    dropBodyBoxes();
}

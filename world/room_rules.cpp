// The room's own rules, where a room of many players differs from the offline game: the
// players' commands, food over the whole arena, what the players see, the food grid, ids.
// The step functions switch to these on `policy` (world/step.cpp, world/computer.cpp).
#include "world/world.h"

#include <algorithm>
#include <cmath>

void World::applyCommands() {
    for (MyVonk* s : snakes)
        if (s->ctl == Controller::Remote && !s->dead) applyCommand(*s);
}

void World::seedFoodOverArena() {
    // Up to a few pellets a sub-step, each with the seeding's sizes and colours, anywhere in
    // the playable disc (evenly over its area).
    for (int k = 0; k < 8 && foods_cm1 + 1 < food_target; ++k) {
        const double r = grd98 * std::sqrt(rnd()), a = pi2 * rnd();
        const double x = toInt32(grd + r * std::cos(a)), y = toInt32(grd + r * std::sin(a));
        const double size = 2 + std::pow(rnd(), 2.5) * 14.5;
        const int32_t colour = toInt32(std::floor(rnd() * 9));
        if (arenaDistance(x, y) < grd98) dropFood(x, y, size, false, colour);
    }
}

void World::cullUnseenFood() {
    // Remains and boost droppings can outgrow what the snakes eat: past food_max, pellets that
    // no player sees go, from the end of the list (not ones flying into a mouth).
    for (int32_t i = foods_cm1; i >= 0 && foods_cm1 + 1 > food_max; --i) {
        Mydtem& f = *foods[size_t(i)];
        if (f.eaten || seenByPlayers(f.xx, f.yy)) continue;
        leaveFoodBatch(f);
        removeFoodAt(i);
    }
}

bool World::seenByPlayers(double x, double y) const {
    for (const ViewBox& v : views)
        if (v.contains(x, y)) return true;
    return false;
}

bool World::seenByPlayers(const MyVonk& s) const {
    if (views.empty()) return false;
    if (seenByPlayers(s.xx, s.yy)) return true;
    for (const MyvonkDari* p : s.pts)
        if (!p->dying && seenByPlayers(p->xx, p->yy)) return true;
    return false;
}

int32_t World::computerCount() const {
    int32_t n = 0;
    for (const MyVonk* s : snakes) n += !s->dead && !s->player_owned && s != snake;
    return n;
}

int32_t World::playerCount() const {
    int32_t n = 0;
    for (const MyVonk* s : snakes) n += !s->dead && (s->player_owned || s == snake);
    return n;
}

void World::sortPlayerSnakes() {
    std::sort(player_snakes.begin(), player_snakes.end(), [](const MyVonk* a, const MyVonk* b) {
        return a->xx != b->xx ? a->xx < b->xx : a->uid < b->uid;
    });
}

MyVonk* World::nearestPlayer(double x, double y, const MyVonk* not_this) const {
    // A sweep out from x both ways along the list sorted by x, each side stopping once its x
    // alone is as far as the best so far. Ties: the first met, the left side first.
    MyVonk* best = nullptr;
    double bd = 0;
    const auto at = std::lower_bound(player_snakes.begin(), player_snakes.end(), x,
                                     [](const MyVonk* s, double v) { return s->xx < v; });
    size_t right = size_t(at - player_snakes.begin()), left = right;
    bool goLeft = left > 0, goRight = right < player_snakes.size();
    auto consider = [&](MyVonk* s) {
        if (s == not_this) return;
        const double dx = std::fabs(s->xx - x), dy = std::fabs(s->yy - y);
        const double d = dx > dy ? dx : dy;
        if (!best || d < bd) {
            best = s;
            bd = d;
        }
    };
    while (goLeft || goRight) {
        if (goLeft) {
            MyVonk* s = player_snakes[left - 1];
            if (best && !(std::fabs(s->xx - x) < bd)) {
                goLeft = false;
            } else {
                consider(s);
                goLeft = --left > 0;
            }
        }
        if (goRight) {
            MyVonk* s = player_snakes[right];
            if (best && !(std::fabs(s->xx - x) < bd)) {
                goRight = false;
            } else {
                consider(s);
                goRight = ++right < player_snakes.size();
            }
        }
    }
    return best;
}

void World::makeFoodGrid() {
    food_grid_side = std::max(1, int32_t(std::ceil(2 * grd / food_grid_cell)));
    food_grid.assign(size_t(food_grid_side) * size_t(food_grid_side), {});
    // Room for a cell's share of the most pellets and more, so that a running room seldom grows one.
    const size_t each = size_t(std::max(8, 4 * food_max / int32_t(food_grid.size())));
    for (auto& cell : food_grid) cell.reserve(each);
    for (int32_t i = 0; i <= foods_cm1; ++i) gridAdd(*foods[size_t(i)]);
}

void World::gridAdd(Mydtem& f) {
    const int32_t n = food_grid_side;
    auto column = [&](double v) {
        return int32_t(std::isfinite(v) ? std::clamp(std::floor(v / food_grid_cell), 0.0, double(n - 1)) : 0);
    };
    const int32_t c = column(f.yy) * n + column(f.xx);
    std::vector<Mydtem*>& cell = food_grid[size_t(c)];
    f.grid_cell = c;
    f.grid_slot = int32_t(cell.size());
    cell.push_back(&f);
}

void World::gridRemove(Mydtem& f) {
    std::vector<Mydtem*>& cell = food_grid[size_t(f.grid_cell)];
    Mydtem* last = cell.back();
    cell[size_t(f.grid_slot)] = last;
    last->grid_slot = f.grid_slot;
    cell.pop_back();
    f.grid_cell = f.grid_slot = -1;
}

Mydtem* World::nearestFood(double x, double y) const {
    // Rings of cells around (x, y)'s cell, outwards: a pellet in ring r + 1 is at least r cells
    // away, so once the best so far is nearer than that the search ends. Ties: the first met.
    const int32_t n = food_grid_side;
    if (n <= 0 || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    const int32_t cx = int32_t(std::clamp(std::floor(x / food_grid_cell), 0.0, double(n - 1)));
    const int32_t cy = int32_t(std::clamp(std::floor(y / food_grid_cell), 0.0, double(n - 1)));
    Mydtem* best = nullptr;
    double bd = 0;
    auto look = [&](int32_t gx, int32_t gy) {
        if (gx < 0 || gy < 0 || gx >= n || gy >= n) return;
        const std::vector<Mydtem*>& cell = food_grid[size_t(gy) * size_t(n) + size_t(gx)];
        for (size_t j = cell.size(); j-- > 0;) {
            Mydtem* f = cell[j];
            if (f->eaten) continue;
            const double d = std::fmax(std::fabs(f->xx - x), std::fabs(f->yy - y));
            if (!best || d < bd) {
                best = f;
                bd = d;
            }
        }
    };
    for (int32_t r = 0; r < n; ++r) {
        if (r == 0) {
            look(cx, cy);
        } else {
            for (int32_t gx = cx - r; gx <= cx + r; ++gx) {
                look(gx, cy - r);
                look(gx, cy + r);
            }
            for (int32_t gy = cy - r + 1; gy <= cy + r - 1; ++gy) {
                look(cx - r, gy);
                look(cx + r, gy);
            }
        }
        if (best && bd <= r * food_grid_cell) break;
    }
    return best;
}

bool World::idFree(int32_t id) const {
    if (id > 0 && size_t(id) < held_ids.size() && held_ids[size_t(id)]) return false;
    return os.find("s" + std::to_string(id)) == os.end();
}

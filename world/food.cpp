// Food: creation, culling, eating, growth, the eaten animation and filing into cell batches.
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

// Shapes both the stocked batches and those fileFood acquires when no free one is left, so the two
// kinds start out alike.
void shapeFoodBatch(MyVonktems& made) {
    made.batch = std::make_shared<plat::QuadBatch>();
    made.batch->vertices.reserve(4 * 32); // a busy cell's pellets without regrowing
    made.batch->visible = false;
}

} // namespace

void World::stockFood(size_t count, size_t batches) {
    // Cells newly holding food past the most so far take a batch from the stock.
    if (food_batches.capacity() < batches) food_batches.reserve(batches);
    batch_pool.stock(batches, shapeFoodBatch);
    // Dying snakes drop two pellets a body point, so a few long snakes dying at once can need
    // thousands; making their records ahead keeps those frames free of the heap.
    if (foods.capacity() < count) foods.reserve(count);
    // The records need no shaping here because newFood resets each one it takes.
    food_pool.stock(count, [](Mydtem&) {});
}

Mydtem& World::newFood(double x, double y, double size, bool fast, int32_t colour) {
    Mydtem* f = &food_pool.acquire();
    *f = Mydtem();
    f->xx = f->rx = x;
    f->yy = f->ry = y;
    f->rsp = fast ? 2 : 1;
    f->cv = colour % food_colour_sets;
    if (f->cv < 0) f->cv += food_colour_sets;
    f->sz = size;
    f->rad = f->lrrad = 0.000001;
    f->cv2 = std::clamp(toInt32(food_size_classes * size / 16.5), 0, food_size_classes - 1);
    f->fr = 0;
    f->eaten_fr = 0;
    f->grid_cell = f->grid_slot = -1;
    ++foods_cm1;
    if (size_t(foods_cm1) == foods.size())
        foods.push_back(f);
    else
        foods[size_t(foods_cm1)] = f;
    if (!food_grid.empty()) gridAdd(*f);
    if (record_events) events.pellets.push_back({PelletEvent::Added, pelletId(*f), 0});
    return *f;
}

Mydtem& World::dropFood(double x, double y, double size, bool fast, int32_t colour) {
    Mydtem& f = newFood(x, y, size, fast, colour);
    // The cell must be set before the pellet is full grown, since fileFood picks the batch by it.
    // With sector_size 450, x = 1000 gives column 2, which starts at 900.
    f.sx = toInt32(x / sector_size);
    f.sy = toInt32(y / sector_size);
    return f;
}

void World::removeFoodAt(int32_t i) {
    Mydtem& f = *foods[size_t(i)];
    if (f.grid_cell >= 0) gridRemove(f);
    if (record_events) events.pellets.push_back({PelletEvent::Removed, pelletId(f), 0});
    food_pool.release(f);
    if (i != foods_cm1) foods[size_t(i)] = foods[size_t(foods_cm1)];
    foods[size_t(foods_cm1)] = nullptr;
    --foods_cm1;
}

void World::leaveFoodBatch(Mydtem& f) {
    // A pellet that is still growing, or has already left its batch, has none to leave.
    if (!f.food_batch) return;
    f.food_batch->regenerating = true;
    f.food_batch->count -= 1;
    f.food_batch = nullptr;
}

void World::cullFarFood() {
    if (!snake) return;
    const double hx = snake->xx, hy = snake->yy;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Mydtem& f = *foods[size_t(i)];
        if (std::fabs(hx - f.xx) >= 1600 || std::fabs(hy - f.yy) >= 1600) {
            leaveFoodBatch(f);
            removeFoodAt(i);
        }
    }
}

void World::eatFood(MyVonk& s) {
    // The mouth reaches further ahead the faster the snake goes.
    const double reach = (0.36 * s.lsz + 31) * s.sp / 4.8;
    const int ai = angleIndex(s.ang, pm2);
    const double mx = s.xx + angx[size_t(ai)] * reach, my = s.yy + angy[size_t(ai)] * reach;
    const double box = 70 * s.sc13, circle = 1600 * s.sc13;
    auto taste = [&](Mydtem& f) {
        if (f.eaten) return;
        const double dx = f.xx - mx, dy = f.yy - my;
        if (std::fabs(dx) <= box && std::fabs(dy) <= box && dx * dx + dy * dy < circle) {
            f.eaten = true;
            leaveFoodBatch(f);
            f.eaten_by = snake_pool.handleOf(s);
            f.eaten_fr = 0;
            if (record_events) events.pellets.push_back({PelletEvent::Eaten, pelletId(f), s.uid});
            // The computer snakes steering for it see it eaten, also once it has left `foods`.
            if (f.targeted) {
                const Handle<Mydtem> h = food_pool.handleOf(f);
                for (MyVonk* o : snakes)
                    if (o->target_food == h) o->target_eaten = true;
            }
            s.fam += growthFactor(s.sct + s.fam) * f.sz * f.sz * 25 / 7845;
            snl(s);
        }
    };
    if (food_grid.empty()) {
        for (int32_t i = foods_cm1; i >= 0; --i) taste(*foods[size_t(i)]);
        return;
    }
    // A room's arena holds thousands of pellets: only the cells under the mouth's box.
    const int32_t n = food_grid_side;
    auto column = [&](double v) {
        return int32_t(std::clamp(std::floor(v / food_grid_cell), 0.0, double(n - 1)));
    };
    const int32_t cx1 = column(mx - box), cx2 = column(mx + box), cy1 = column(my - box),
                  cy2 = column(my + box);
    for (int32_t y = cy1; y <= cy2; ++y)
        for (int32_t x = cx1; x <= cx2; ++x) {
            const std::vector<Mydtem*>& cell = food_grid[size_t(y) * size_t(n) + size_t(x)];
            for (size_t j = cell.size(); j-- > 0;) taste(*cell[j]);
        }
}

bool World::eaterInWorld(const Mydtem& f) const {
    const MyVonk* by = snake_pool.get(f.eaten_by);
    if (!by) return false;
    // In a room every snake leaves its pool as it leaves the list.
    if (policy == WorldPolicy::Room) return true;
    for (const MyVonk* s : snakes)
        if (s == by) return true;
    return false;
}

void World::fileFood(Mydtem& f) {
    // The used batch of the pellet's cell, else the free batch with the highest index.
    MyVonktems* b = nullptr;
    MyVonktems* spare = nullptr;
    for (size_t j = food_batches.size(); j-- > 0;) {
        MyVonktems& t = *food_batches[j];
        if (t.used) {
            if (t.sx == f.sx && t.sy == f.sy) {
                b = &t;
                break;
            }
        } else if (!spare) {
            spare = &t;
        }
    }
    bool place = false;
    if (!b) {
        b = spare;
        if (!b) {
            b = &batch_pool.acquire(shapeFoodBatch);
            foodBatchMade(*b);
            food_batches.push_back(b);
            place = true;
        }
        place = place || b->sx != f.sx || b->sy != f.sy;
    }
    if (place) {
        b->sx = f.sx;
        b->sy = f.sy;
        b->xx = toInt32(double(f.sx) * sector_size);
        b->yy = toInt32(double(f.sy) * sector_size);
        b->xx2 = toInt32(double(b->xx) + sector_size);
        b->yy2 = toInt32(double(b->yy) + sector_size);
        if (b->batch) {
            b->batch->x = b->xx;
            b->batch->y = b->yy;
        }
    }
    b->used = true;
    b->count += 1;
    f.food_batch = b;
    if (b->batch) addFoodImage(*b->batch, f, f.rx - b->xx, f.ry - b->yy, 1, pelletScale(f));
}

void World::updateFood() {
    if (has_moving_food) {
        has_moving_food = false;
        clearMovingFood();
    }
    auto inView = [this](const Mydtem& f) {
        return f.rx >= fpx1 && f.rx <= fpx2 && f.ry >= fpy1 && f.ry <= fpy2;
    };
    auto drawMoving = [this](const Mydtem& f) {
        drawMovingFood(f);
        has_moving_food = true;
    };
    // A room draws nothing: its pellets only grow in and fly into mouths by the clock. An online
    // game's drawing (Client) draws its pellets as the offline game does.
    const bool drawn = policy != WorldPolicy::Room;
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Mydtem& f = *foods[size_t(i)];
        if (f.eaten) {
            f.eaten_fr += vfr / 41;
            if (f.eaten_fr >= 1 || !eaterInWorld(f)) {
                leaveFoodBatch(f);
                removeFoodAt(i);
                continue;
            }
            if (!drawn) continue;
            // Slides, faster and faster, into a point that starts ahead of the mouth and ends on the head.
            const double e = f.eaten_fr, e2 = e * e;
            f.rad = f.lrrad * (1 - e * e2);
            const MyVonk& by = *snake_pool.get(f.eaten_by);
            const int ai = angleIndex(by.ang, pm2);
            const double ahead = (43 - 24 * e2) * (1 - e2);
            const double tx = by.xx + angx[size_t(ai)] * ahead, ty = by.yy + angy[size_t(ai)] * ahead;
            f.rx = f.xx + (tx - f.xx) * e2;
            f.ry = f.yy + (ty - f.yy) * e2;
            if (inView(f)) drawMoving(f);
        } else if (f.fr < 1) {
            f.fr += f.rsp * vfr / 150;
            if (f.fr >= 1) {
                f.fr = 1;
                f.rad = 1;
                if (drawn) fileFood(f);
            } else if (drawn) {
                const double s = 0.5 * (1 - std::cos(M_PI * f.fr));
                f.rad = s + (0.5 * (1 - std::cos(M_PI * s)) - s) * 0.66;
                if (inView(f)) drawMoving(f);
            }
            f.lrrad = f.rad;
        }
        if (!f.eaten) {
            f.rx = f.xx;
            f.ry = f.yy;
        }
    }
}

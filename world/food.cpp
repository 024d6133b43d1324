// Food: creation, culling, eating, growth, the eaten animation and filing into cell batches.
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

std::unique_ptr<MyVonktems> makeFoodBatch() {
    auto made = std::make_unique<MyVonktems>();
    made->batch = std::make_shared<plat::QuadBatch>();
    made->batch->vertices.reserve(4 * 32); // a busy cell's pellets without regrowing
    made->batch->visible = false;
    return made;
}

} // namespace

void World::stockFood(size_t count, size_t batches) {
    // Cells newly holding food past the most so far take a batch from the stock.
    if (food_batches.capacity() < batches) food_batches.reserve(batches);
    while (food_batches.size() + stocked_batches.size() < batches) stocked_batches.push_back(makeFoodBatch());
    // Dying snakes drop two pellets a body point, so a few long snakes dying at once can need
    // thousands; making their memory ahead keeps those frames free of the heap.
    if (foods.capacity() < count) foods.reserve(count);
    static size_t stocked = 0;
    if (stocked >= count) return;
    RecyclingAllocator<Mydtem>::freeList().reserve(2 * count);
    std::vector<FoodPtr> made;
    made.reserve(count - stocked);
    while (stocked < count) {
        made.push_back(std::allocate_shared<Mydtem>(RecyclingAllocator<Mydtem>()));
        ++stocked;
    }
}

Mydtem& World::newFood(double x, double y, double size, bool fast, int32_t colour) {
    FoodPtr f = std::allocate_shared<Mydtem>(RecyclingAllocator<Mydtem>());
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
    Mydtem& ref = *f;
    ++foods_cm1;
    if (size_t(foods_cm1) == foods.size())
        foods.push_back(std::move(f));
    else
        foods[size_t(foods_cm1)] = std::move(f);
    return ref;
}

Mydtem& World::dropFood(double x, double y, double size, bool fast, int32_t colour) {
    Mydtem& f = newFood(x, y, size, fast, colour);
    f.sx = toInt32(x / sector_size);
    f.sy = toInt32(y / sector_size);
    return f;
}

void World::removeFoodAt(int32_t i) {
    if (i != foods_cm1) foods[size_t(i)] = std::move(foods[size_t(foods_cm1)]);
    foods[size_t(foods_cm1)].reset();
    --foods_cm1;
}

void World::leaveFoodBatch(Mydtem& f) {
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
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Mydtem& f = *foods[size_t(i)];
        if (f.eaten) continue;
        const double dx = f.xx - mx, dy = f.yy - my;
        if (std::fabs(dx) <= box && std::fabs(dy) <= box && dx * dx + dy * dy < circle) {
            f.eaten = true;
            leaveFoodBatch(f);
            f.eaten_by = s.weak_from_this().lock();
            f.eaten_fr = 0;
            s.fam += growthFactor(s.sct + s.fam) * f.sz * f.sz * 25 / 7845;
            snl(s);
        }
    }
}

bool World::eaterInWorld(const Mydtem& f) const {
    if (!f.eaten_by) return false;
    for (const SnakePtr& s : snakes)
        if (s == f.eaten_by) return true;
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
            std::unique_ptr<MyVonktems> made;
            if (!stocked_batches.empty()) {
                made = std::move(stocked_batches.back());
                stocked_batches.pop_back();
            } else {
                made = makeFoodBatch();
            }
            foodBatchMade(*made);
            b = made.get();
            food_batches.push_back(std::move(made));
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
    if (b->batch) addFoodImage(*b->batch, f, f.rx - b->xx, f.ry - b->yy, 1, 1.35 * (f.sz / 16 + 0.2));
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
    for (int32_t i = foods_cm1; i >= 0; --i) {
        Mydtem& f = *foods[size_t(i)];
        if (f.eaten) {
            f.eaten_fr += vfr / 41;
            if (f.eaten_fr >= 1 || !eaterInWorld(f)) {
                leaveFoodBatch(f);
                removeFoodAt(i);
                continue;
            }
            // Slides, faster and faster, into a point that starts ahead of the mouth and ends on the head.
            const double e = f.eaten_fr, e2 = e * e;
            f.rad = f.lrrad * (1 - e * e2);
            const MyVonk& by = *f.eaten_by;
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
                fileFood(f);
            } else {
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

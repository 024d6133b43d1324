// Times the single-player frame at the standard load and counts the heap allocations of each
// frame. The world: the player's snake, steered by a careful autopilot, and 14 computer snakes
// born, steered, killed and culled by the game's own rules, and about 150 pellets around the
// player. The boxes and in-view flags the drawing leaves are set here as the camera would set
// them. After a warm-up a steady frame (one of a running game) must allocate nothing.
//
// Usage: sim_bench [measured-frames] [warm-up-frames]
#include "platform/headless/headless.h"
#include "shell/controller.h"
#include "shell/vonk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

// ---- allocation counting: every operator new of the program goes through here ----
static size_t g_allocs = 0;

static void* countedAlloc(size_t n) {
    ++g_allocs;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n) { return countedAlloc(n); }
void* operator new[](size_t n) { return countedAlloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    ++g_allocs;
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    ++g_allocs;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// The standard load: the player's snake and 14 computer snakes born, steered, killed and
// culled by the game's own rules, with about 150 pellets.
struct World {
    plat::HeadlessPlatform platform{854, 480, 99};
    Vonk host{platform};
    MyVonkPutta* c = nullptr;
    plat::Random rng{5};
    long frame = 0;
    long games = 0;

    World() {
        host.firstFrame();
        platform.sceneImpl.tick();
        c = host.main.get();
        c->control_mode = 1;
    }

    // What the camera leaves at the end of a frame: the food and culling boxes and the in-view
    // flags of the snakes (the player's surroundings at the game's zoom).
    void camera() {
        // The drawing lets go of the food batches that have lost their last pellet.
        for (auto& b : c->food_batches) {
            b->regenerating = false;
            if (b->used && b->count == 0) {
                b->used = b->shown = false;
                if (b->batch) {
                    b->batch->reset();
                    b->batch->visible = false;
                }
            }
        }
        if (!c->snake) return;
        const double hx = 427 / 0.7, hy = 240 / 0.7, x = c->snake->xx, y = c->snake->yy;
        c->spx1 = x - (hx + 1500);
        c->spx2 = x + (hx + 1500);
        c->spy1 = y - (hy + 1500);
        c->spy2 = y + (hy + 1500);
        c->fpx1 = x - (hx + 24);
        c->fpx2 = x + (hx + 24);
        c->fpy1 = y - (hy + 24);
        c->fpy2 = y + (hy + 24);
        for (const SnakePtr& s : c->snakes) {
            s->iiv = false;
            for (const PointPtr& p : s->pts)
                if (std::fabs(p->xx + p->fx - x) <= hx + 84 && std::fabs(p->yy + p->fy - y) <= hy + 84) {
                    s->iiv = true;
                    break;
                }
        }
    }

    // The player steers away from bodies near its head and from the edge, and wanders.
    void autopilot() {
        if (!c->snake || c->snake->dead) return;
        const MyVonk& me = *c->snake;
        double best = 260, ax = 0, ay = 0;
        for (const SnakePtr& s : c->snakes) {
            if (s == c->snake || s->dead) continue;
            for (const PointPtr& p : s->pts) {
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
        // Boosting now and then pays length back as small pellets.
        if (frame % 400 == 100) c->setAcceleration(true);
        if (frame % 400 == 250) c->setAcceleration(false);
    }

    // Fourteen hungry snakes keep the food near the player at about 50 pellets; the standard
    // load has about 150, so pellets are added the way the seeding adds them.
    void topUpFood() {
        if (!c->snake) return;
        while (c->foods_cm1 + 1 < 150) {
            const double a = rng.next() * 2 * M_PI, d = 300 + std::pow(rng.next(), 0.3) * 950;
            const double x = std::trunc(c->snake->xx + std::cos(a) * d), y = std::trunc(c->snake->yy + std::sin(a) * d);
            if (std::hypot(x - c->grd, y - c->grd) >= c->grd98) return;
            Mydtem& f = c->newFood(x, y, 2 + std::pow(rng.next(), 2.5) * 14.5, false, int32_t(rng.next() * 9));
            f.sx = int32_t(x / c->sector_size);
            f.sy = int32_t(y / c->sector_size);
        }
    }

    // One frame; false when it started or ended a game (not a steady frame of a running game).
    bool step() {
        bool steady = true;
        if (!c->playing && c->dead_mtm == -1) {
            c->startSinglePlayer();
            ++games;
            steady = false;
        }
        if (!c->snake || c->snake->dead) steady = false;
        autopilot();
        topUpFood();
        ++frame;
        platform.frame(frame % 5 == 0 ? 20 : 16);
        camera();
        if (!c->snake || c->snake->dead) steady = false;
        return steady;
    }
};

} // namespace

int main(int argc, char** argv) {
    const long measured = argc > 1 ? std::atol(argv[1]) : 20000;
    const long warmup = argc > 2 ? std::atol(argv[2]) : 20000;
    const size_t atStart = g_allocs;
    World w;
    const size_t built = g_allocs - atStart;
    for (long i = 0; i < warmup; ++i) w.step();
    const size_t warm = g_allocs - atStart - built;
    const long gamesBefore = w.games;

    // Steady frames are those of a running game with the player alive; the frames from the
    // player's death to the start of the next game (the game end, the wait, the reset and the
    // set-up) are counted apart.
    size_t steadyAllocs = 0, allocFrames = 0, worst = 0, startAllocs = 0;
    long otherFrames = 0;
    long steadyFrames = 0, full = 0;
    double snakeSum = 0, pelletSum = 0, pointSum = 0;
    double steadyUs = 0;
    for (long i = 0; i < measured; ++i) {
        const size_t a = g_allocs;
        const auto t0 = std::chrono::steady_clock::now();
        const bool steady = w.step();
        const auto t1 = std::chrono::steady_clock::now();
        const size_t n = g_allocs - a;
        if (!steady) {
            startAllocs += n;
            ++otherFrames;
            continue;
        }
        ++steadyFrames;
        steadyUs += std::chrono::duration<double, std::micro>(t1 - t0).count();
        steadyAllocs += n;
        if (n) ++allocFrames;
        if (n > worst) worst = n;
        snakeSum += double(w.c->snakes.size());
        full += w.c->snakes.size() == 15;
        pelletSum += w.c->foods_cm1 + 1;
        for (const SnakePtr& s : w.c->snakes) pointSum += double(s->pts.size());
    }
    const long restarts = w.games - gamesBefore;
    const double frames = double(std::max(1L, steadyFrames));

    std::printf("sim_bench: %ld frames after %ld warm-up frames (%ld games started in the warm-up, %ld while measuring)\n",
                measured, warmup, gamesBefore, restarts);
    std::printf("  world on average: %.1f snakes (15 in %.0f%% of frames), %.0f body points, %.0f pellets;"
                " %zu food batches, %d pooled points\n",
                snakeSum / frames, 100.0 * double(full) / frames, pointSum / frames, pelletSum / frames,
                w.c->food_batches.size(), w.c->points_dp.end_pos);
    std::printf("  allocations while building the world: %zu, during the warm-up: %zu,"
                " in the %ld frames of game ends and starts: %zu\n",
                built, warm, otherFrames, startAllocs);
    std::printf("  time per steady frame: %.2f us\n", steadyUs / frames);
    std::printf("  heap allocations in %ld steady frames: %zu in total, %.4f per frame, %zu frames allocated, worst frame %zu\n",
                steadyFrames, steadyAllocs, double(steadyAllocs) / frames, allocFrames, worst);
    return steadyAllocs == 0 ? 0 : 1;
}

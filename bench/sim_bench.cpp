// Times the single-player frame at the standard load and counts the heap allocations of each
// frame. The world: the player's snake, steered by a careful autopilot, and 14 computer snakes
// born, steered, killed and culled by the game's own rules, and about 150 pellets around the
// player. The boxes and in-view flags the drawing leaves are set here as the camera would set
// them. After a warm-up a steady frame (one of a running game) must allocate nothing.
//
// Usage: sim_bench [measured-frames] [warm-up-frames]
//        sim_bench --stress [frames] [n]   the stress load's scaling table: 10, 20, 40 and 60 (or n) snakes
//        of
//                                      300 points, side by side in straight lanes (nobody dies), the
//                                      cost of a frame against the number of body points
#include "alloc_count.h"
#include "lanes.h"
#include "platform/headless/headless.h"
#include "shell/controller.h"
#include "shell/vonk.h"
#include "standard_load.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The standard load: the player's snake and 14 computer snakes born, steered, killed and
// culled by the game's own rules, with about 150 pellets.
struct BenchGame {
    plat::HeadlessPlatform platform{854, 480, 99};
    Vonk host{platform};
    MyVonkPutta* c = nullptr;
    Random rng{5};
    long frame = 0;
    long games = 0;

    BenchGame() {
        host.firstFrame();
        platform.sceneImpl.tick();
        c = host.main.get();
        c->control_mode = ControlScheme::Finger;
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
        for (MyVonk* s : c->snakes) {
            s->iiv = false;
            for (MyvonkDari* p : s->pts)
                if (std::fabs(p->xx + p->fx - x) <= hx + 84 && std::fabs(p->yy + p->fy - y) <= hy + 84) {
                    s->iiv = true;
                    break;
                }
        }
    }

    // One frame; false when it started or ended a game (not a steady frame of a running game).
    bool step() {
        bool steady = true;
        if (!c->playing && c->dead_mtm == -1) {
            c->startOfflineGame();
            ++games;
            steady = false;
        }
        if (!c->snake || c->snake->dead) steady = false;
        standard_load::steerPlayer(c, rng, frame);
        standard_load::topUpFood(c, rng);
        ++frame;
        platform.frame(frame % 5 == 0 ? 20 : 16);
        camera();
        if (!c->snake || c->snake->dead) steady = false;
        return steady;
    }
};

// The stress load: n snakes of 300 body points, starting the same way in lanes 200 units apart
// (inside each other's reach, so the collision test does its full work), the player's snake among
// them, the computer players steering the others. All are marked in view.
struct Stress {
    plat::HeadlessPlatform platform{854, 480, 99};
    Vonk host{platform};
    MyVonkPutta* c = nullptr;
    long frame = 0;

    explicit Stress(int n) {
        host.firstFrame();
        platform.sceneImpl.tick();
        c = host.main.get();
        c->control_mode = ControlScheme::Finger;
        c->startOfflineGame();
        const double x0 = c->grd - 5000, y0 = c->grd;
        // The player heads east in the middle lane; the others above and below it.
        lanes::fill(*c, n, x0, y0);
    }

    void step() {
        // One view holds them all: the rectangles the drawing would leave cover the lanes.
        c->spx1 = c->fpx1 = c->grd - 20000;
        c->spx2 = c->fpx2 = c->grd + 20000;
        c->spy1 = c->fpy1 = c->grd - 20000;
        c->spy2 = c->fpy2 = c->grd + 20000;
        ++frame;
        platform.frame(16);
    }

    long points() const { return lanes::points(*c); }
    int alive() const { return lanes::alive(*c); }
};

// The measured steps are functions of their own, so that callgrind can count them by name.
__attribute__((noinline)) void stressStep(Stress& w) {
    w.step();
}
__attribute__((noinline)) bool measuredStep(BenchGame& w) {
    return w.step();
}

int stressTable(long frames, int only) {
    std::printf("stress load: snakes of 300 points in lanes, %ld frames each after 30 warm-up frames\n",
                frames);
    std::printf("  %7s %7s %12s %12s %14s\n", "snakes", "alive", "body points", "us a frame", "ns a point");
    double firstPerPoint = 0;
    for (int n : {10, 20, 40, 60}) {
        if (only && n != only) continue;
        Stress w(n);
        for (int i = 0; i < 30; ++i) w.step();
        const long pts = w.points();
        std::vector<double> t;
        for (long i = 0; i < frames; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            stressStep(w);
            t.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(t.begin(), t.end());
        const double med = t[t.size() / 2], perPoint = med * 1000 / double(pts);
        if (firstPerPoint == 0) firstPerPoint = perPoint;
        std::printf("  %7d %7d %12ld %12.1f %14.1f\n", n, w.alive(), pts, med, perPoint);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--stress")
        return stressTable(argc > 2 ? std::max(1L, std::atol(argv[2])) : 100,
                           argc > 3 ? std::atoi(argv[3]) : 0);
    const long measured = argc > 1 ? std::atol(argv[1]) : 20000;
    const long warmup = argc > 2 ? std::atol(argv[2]) : 20000;
    const size_t atStart = allocCount();
    BenchGame w;
    const size_t built = allocCount() - atStart;
    for (long i = 0; i < warmup; ++i) w.step();
    const size_t warm = allocCount() - atStart - built;
    const long gamesBefore = w.games;

    // Steady frames are those of a running game with the player alive; the frames from the
    // player's death to the start of the next game (the game end, the wait, the reset and the
    // set-up) are counted apart.
    size_t steadyAllocs = 0, allocFrames = 0, worst = 0, startAllocs = 0;
    long otherFrames = 0;
    long steadyFrames = 0, full = 0;
    double snakeSum = 0, pelletSum = 0, pointSum = 0;
    double steadyUs = 0;
    traceAllocs(std::getenv("QS_ALLOC_TRACE") != nullptr);
    for (long i = 0; i < measured; ++i) {
        const size_t a = allocCount();
        const auto t0 = std::chrono::steady_clock::now();
        const bool steady = measuredStep(w);
        const auto t1 = std::chrono::steady_clock::now();
        const size_t n = allocCount() - a;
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
        for (MyVonk* s : w.c->snakes) pointSum += double(s->pts.size());
    }
    traceAllocs(false);
    const long restarts = w.games - gamesBefore;
    const double frames = double(std::max(1L, steadyFrames));

    std::printf("sim_bench: %ld frames after %ld warm-up frames (%ld games started in the warm-up, %ld while "
                "measuring)\n",
                measured, warmup, gamesBefore, restarts);
    std::printf("  world on average: %.1f snakes (15 in %.0f%% of frames), %.0f body points, %.0f pellets;"
                " %zu food batches, %d pooled points\n",
                snakeSum / frames, 100.0 * double(full) / frames, pointSum / frames, pelletSum / frames,
                w.c->food_batches.size(), w.c->points_dp.end_pos);
    std::printf("  allocations while building the world: %zu, during the warm-up: %zu,"
                " in the %ld frames of game ends and starts: %zu\n",
                built, warm, otherFrames, startAllocs);
    std::printf("  time per steady frame: %.2f us\n", steadyUs / frames);
    std::printf("  heap allocations in %ld steady frames: %zu in total, %.4f per frame, %zu frames "
                "allocated, worst frame %zu\n",
                steadyFrames, steadyAllocs, double(steadyAllocs) / frames, allocFrames, worst);
    return steadyAllocs == 0 ? 0 : 1;
}

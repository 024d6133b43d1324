// The world alone: no host, no scene, no canvas, no art, no fonts. It steps whole frames of a
// game (the clock, the rules, the computer players, collisions, food) on a stage that only
// tells the time and draws random numbers, and gives the cost of a body point for 10 to 500
// computer snakes of 300 points each, in straight lanes 200 units apart (within each other's
// reach, so the collision test and the threat search do their full work).
//
// Usage: world_bench [frames] [n]   100 measured frames after 30 warm-up frames for each load
//                                   (or only the load of n snakes: for instruction counts)
#include "base/random.h"
#include "lanes.h"
#include "world/world.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A stage that is a clock and a random source.
struct BenchStage : plat::Stage {
    double clock = 1000;
    Random rng{99};
    double nowMs() override { return clock; }
    double random() override { return rng.next(); }
};

struct Lanes {
    BenchStage stage;
    World w;

    explicit Lanes(int n) {
        w.stg = &stage;
        w.ltm = stage.clock;
        w.buildAngleTables();
        w.buildLookupTables();
        w.buildSmoothingTables();
        w.startSinglePlayer();
        // A wider arena, so that 500 lanes fit; the player heads east in the middle lane.
        w.grd = 60000;
        w.grd98 = w.grd * 0.98;
        const double x0 = w.grd + 6300, y0 = w.grd;
        lanes::fill(w, n, x0, y0);
    }

    void step() {
        // One view holds them all: nothing is culled for being out of sight.
        w.spx1 = w.fpx1 = w.grd - 70000;
        w.spx2 = w.fpx2 = w.grd + 70000;
        w.spy1 = w.fpy1 = w.grd - 70000;
        w.spy2 = w.fpy2 = w.grd + 70000;
        stage.clock += 16;
        w.advanceClock();
        w.stepGame();
    }

    long points() const { return lanes::points(w); }
    int alive() const { return lanes::alive(w); }
};

__attribute__((noinline)) void worldStep(Lanes& l) {
    l.step();
}

} // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    std::printf("world alone: snakes of 300 points in lanes, %ld frames each after 30 warm-up frames\n",
                frames);
    std::printf("  %7s %7s %12s %12s %14s\n", "snakes", "alive", "body points", "us a frame", "ns a point");
    for (int n : {10, 20, 50, 100, 200, 500}) {
        if (only && n != only) continue;
        Lanes l(n);
        for (int i = 0; i < 30; ++i) l.step();
        const long pts = l.points();
        std::vector<double> t;
        for (long i = 0; i < frames; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            worldStep(l);
            t.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(t.begin(), t.end());
        const double med = t[t.size() / 2];
        std::printf("  %7d %7d %12ld %12.1f %14.1f\n", n, l.alive(), pts, med, med * 1000 / double(pts));
    }
    return 0;
}

// Times the single-player frame on a fixed world and counts the heap allocations of each frame.
// The world: the player's snake steered in slow circles, a dozen other snakes circling near it
// (steered here, not by the computer players), food seeded around them, boosting now and then to
// keep every length bounded. After a warm-up a steady frame must allocate nothing.
//
// Usage: sim_bench [measured-frames] [warm-up-frames]
//        sim_bench --stress [frames]   the stress load's scaling table: 10, 20, 40 and 60 snakes of
//                                      300 points, side by side in straight lanes (nobody dies), the
//                                      cost of a frame against the number of body points
#include "platform/headless/headless.h"
#include "shell/vonk.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

// ---- allocation counting: every operator new of the program goes through here ----
static size_t g_allocs = 0;
static bool g_trace = false; // QS_ALLOC_TRACE=1: where each measured allocation comes from

static void traceAlloc() {
    if (!g_trace) return;
    g_trace = false; // the printing may allocate
    void* frames[24];
    const int n = backtrace(frames, 24);
    std::fprintf(stderr, "---- allocation\n");
    backtrace_symbols_fd(frames, n, 2);
    g_trace = true;
}

static void* countedAlloc(size_t n) {
    ++g_allocs;
    traceAlloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n) { return countedAlloc(n); }
void* operator new[](size_t n) { return countedAlloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    ++g_allocs;
    traceAlloc();
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    ++g_allocs;
    traceAlloc();
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

struct World {
    plat::HeadlessPlatform platform{854, 480, 99};
    Vonk host{platform};
    MyVonkPutta* c = nullptr;
    long frame = 0;

    World() {
        host.firstFrame();
        platform.sceneImpl.tick();
        c = host.main.get();
        c->control_mode = 1;
        c->startSinglePlayer();
        c->snake->iiv = true;
        // The food view box the drawing would leave: the player's surroundings.
        c->fpx1 = c->snake->xx - 700;
        c->fpx2 = c->snake->xx + 700;
        c->fpy1 = c->snake->yy - 450;
        c->fpy2 = c->snake->yy + 450;
        for (int k = 0; k < 12; ++k) {
            const double a = k * 0.52;
            const double x = c->snake->xx + 500 * std::cos(a), y = c->snake->yy + 500 * std::sin(a);
            std::vector<PointPtr> pts;
            for (int j = 12; j >= 1; --j) {
                auto p = std::make_unique<MyvonkDari>();
                p->xx = x - 42 * j * std::cos(a);
                p->yy = y - 42 * j * std::sin(a);
                p->ebx = 42 * std::cos(a);
                p->eby = 42 * std::sin(a);
                pts.push_back(std::move(p));
            }
            SnakePtr s = c->newSnake(10 + k, x, y, k, a, std::move(pts));
            s->sp = c->nsp1;
            s->spang = 1;
            c->applySizeRule(*s);
            s->sep = s->wsep;
            c->snl(*s);
            s->iiv = k % 2 == 0; // half of them in view
        }
    }

    void step() {
        // Slow circles: every snake keeps turning gently; the player through its finger.
        if (frame % 30 == 0) {
            const double a = c->snake->ang + 0.35;
            c->xm = std::round(200 * std::cos(a));
            c->ym = std::round(200 * std::sin(a));
        }
        for (const SnakePtr& s : c->snakes) {
            if (s == c->snake) continue;
            if (s->dir == 0) {
                s->wang = std::fmod(s->ang + 0.2, 2 * M_PI);
                s->dir = 2;
            }
            // Long snakes boost their length away, so the world stays the same size.
            if (s->sct > 30) s->accelerating = true;
            else if (s->sct < 14) s->accelerating = false;
        }
        if (c->snake->sct > 30) c->setAcceleration(true);
        else if (c->snake->sct < 10) c->setAcceleration(false);
        ++frame;
        platform.frame(frame % 5 == 0 ? 20 : 16);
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
        c->control_mode = 1;
        c->startSinglePlayer();
        c->snake->iiv = true;
        const double x0 = c->grd - 5000, y0 = c->grd;
        // The player heads east in the middle lane; the others above and below it.
        c->xm = 200;
        c->ym = 0;
        for (int k = 1; k < n; ++k) {
            const double y = y0 + 200.0 * ((k + 1) / 2) * (k % 2 ? 1 : -1);
            std::vector<PointPtr> pts;
            for (int j = 300; j >= 1; --j) {
                auto p = std::make_unique<MyvonkDari>();
                p->xx = x0 - 42.0 * j;
                p->yy = y;
                p->ebx = 42;
                p->eby = 0;
                pts.push_back(std::move(p));
            }
            SnakePtr s = c->newSnake(10 + k, x0, y, k % 8, 0, std::move(pts));
            s->sp = c->nsp1;
            c->applySizeRule(*s);
            s->sep = s->wsep;
            c->snl(*s);
            s->iiv = true;
            s->ltipx = x0;
            s->ltipy = y;
        }
        // The player's snake in the middle lane, 300 points long as well.
        MyVonk& me = *c->snake;
        me.pts.clear();
        for (int j = 300; j >= 1; --j) {
            auto p = std::make_unique<MyvonkDari>();
            p->xx = x0 - 42.0 * j;
            p->yy = y0;
            p->ebx = 42;
            p->eby = 0;
            me.pts.push_back(std::move(p));
        }
        me.xx = x0;
        me.yy = y0;
        me.ang = me.eang = me.wang = 0;
        me.sct = 300;
        me.ltipx = x0;
        me.ltipy = y0;
        c->applySizeRule(me);
        c->snl(me);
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

    long points() const {
        long n = 0;
        for (const SnakePtr& s : c->snakes)
            if (!s->dead) n += long(s->pts.size());
        return n;
    }
    int alive() const {
        int n = 0;
        for (const SnakePtr& s : c->snakes) n += !s->dead;
        return n;
    }
};

int stressTable(long frames) {
    std::printf("stress load: snakes of 300 points in lanes, %ld frames each after 30 warm-up frames\n", frames);
    std::printf("  %7s %7s %12s %12s %14s\n", "snakes", "alive", "body points", "us a frame", "ns a point");
    double firstPerPoint = 0;
    for (int n : {10, 20, 40, 60}) {
        Stress w(n);
        for (int i = 0; i < 30; ++i) w.step();
        const long pts = w.points();
        std::vector<double> t;
        for (long i = 0; i < frames; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            w.step();
            t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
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
    if (argc > 1 && std::string(argv[1]) == "--stress") return stressTable(argc > 2 ? std::max(1L, std::atol(argv[2])) : 100);
    const long measured = argc > 1 ? std::atol(argv[1]) : 20000;
    const long warmup = argc > 2 ? std::atol(argv[2]) : 20000;
    const size_t atStart = g_allocs;
    World w;
    const size_t built = g_allocs - atStart;
    for (long i = 0; i < warmup; ++i) w.step();
    const size_t warm = g_allocs - atStart - built;

    size_t allocFrames = 0, worst = 0;
    const size_t before = g_allocs;
    g_trace = std::getenv("QS_ALLOC_TRACE") != nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < measured; ++i) {
        const size_t a = g_allocs;
        w.step();
        const size_t n = g_allocs - a;
        if (n) ++allocFrames;
        if (n > worst) worst = n;
    }
    const auto t1 = std::chrono::steady_clock::now();
    g_trace = false;
    const size_t allocs = g_allocs - before;
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / double(measured);

    long points = 0;
    for (const SnakePtr& s : w.c->snakes) points += long(s->pts.size());
    std::printf("sim_bench: %ld frames after %ld warm-up frames\n", measured, warmup);
    std::printf("  world: %zu snakes, %ld body points, %d pellets, %zu food batches, %d pooled points\n",
                w.c->snakes.size(), points, w.c->foods_cm1 + 1, w.c->food_batches.size(), w.c->points_dp.end_pos);
    std::printf("  allocations while building the world: %zu, during the warm-up: %zu\n", built, warm);
    std::printf("  time per frame: %.2f us\n", us);
    std::printf("  heap allocations: %zu in total, %.4f per frame, %zu frames allocated, worst frame %zu\n",
                allocs, double(allocs) / double(measured), allocFrames, worst);
    return allocs == 0 ? 0 : 1;
}

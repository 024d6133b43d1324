// Times the world drawing (redraw) at the standard load and counts what it hands the GPU and
// what it allocates.
//
// The standard load: an online game (name labels and leaderboard on) on an 854 x 480 screen,
// played as the game plays it: the computer snakes are born, steered and culled by the game
// (up to 14 around the player), food is seeded as the game does, and the player's snake swims in
// slow circles, boosting its length away past 30 points. When the player dies a new game starts
// at once (counted). Every frame runs the whole frame handler; then redraw is called once more
// on its own and timed (same camera, same snakes: the same work as the frame's own drawing).
// Every 50th frame is drawn by the GLES 2 renderer offscreen for the draw-call and quad counts.
//
// Usage: draw_bench [measured-frames] [warm-up-frames]
#include "offscreen_game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

struct Load {
    OffscreenGame g;
    MyVonkPutta* c = nullptr;
    long frame = 0;

    long restarts = 0;

    bool open(const std::string& dir) {
        if (!g.open(854, 480, 99, dir, 0)) return false;
        g.frames(3);
        c = g.c;
        c->service_network = [] { return true; };
        g.platform->nameField().text = "Bencher";
        c->playOnlineClicked();
        return c->snake != nullptr;
    }

    // A new game straight after a death, without the wait and the menu.
    void restart() {
        c->dead_mtm = -1;
        c->playing = false;
        c->startSinglePlayer();
        ++restarts;
    }

    void step() {
        // Slow circles through the arrow heading, as a drag would leave it.
        if (!c->snake || c->snake->dead) restart();
        if (frame % 30 == 0) {
            c->twang = c->snake->ang + 0.35;
            c->xm = frame / 30 % 2 ? 1 : 2;
        }
        if (c->snake->sct > 30) c->setAcceleration(true);
        else if (c->snake->sct < 10) c->setAcceleration(false);
        ++frame;
        g.frames(1, frame % 5 == 0 ? 20 : 16);
    }
};

} // namespace

int main(int argc, char** argv) {
    const long measured = argc > 1 ? std::atol(argv[1]) : 5000;
    const long warmup = argc > 2 ? std::atol(argv[2]) : 5000;
    const std::string dir = (std::filesystem::temp_directory_path() / "qs_draw_bench").string();
    std::filesystem::remove_all(dir);
    Load w;
    if (!w.open(dir)) {
        std::fprintf(stderr, "draw_bench: cannot start the game offscreen: %s\n", w.g.error.c_str());
        return 2;
    }
    for (long i = 0; i < warmup; ++i) w.step();
    // The renderer's own buffers reach their size in the warm-up too.
    w.g.platform->renderScene();

    std::vector<double> samples;
    samples.reserve(size_t(measured));
    double redrawUs = 0, worstUs = 0;
    size_t redrawAllocs = 0, frameAllocs = 0, allocFrames = 0;
    long drawn = 0, drawCalls = 0, quads = 0, maxCalls = 0, snakeQuads = 0;
    for (long i = 0; i < measured; ++i) {
        const size_t a0 = g_allocs;
        w.step();
        const size_t a1 = g_allocs;
        const auto t0 = std::chrono::steady_clock::now();
        w.c->redraw();
        const auto t1 = std::chrono::steady_clock::now();
        const size_t a2 = g_allocs;
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        redrawUs += us;
        samples.push_back(us);
        worstUs = std::max(worstUs, us);
        redrawAllocs += a2 - a1;
        frameAllocs += a1 - a0;
        if (a2 != a0) ++allocFrames;
        snakeQuads += w.c->snake_batch->numQuads() + w.c->snake_add_batch->numQuads();
        if (i % 50 == 0) {
            w.g.platform->renderScene();
            const plat::RenderStats& st = w.g.platform->renderer().stats();
            drawCalls += st.drawCalls;
            quads += st.quads;
            maxCalls = std::max<long>(maxCalls, st.drawCalls);
            ++drawn;
        }
    }

    long points = 0, inView = 0;
    for (const SnakePtr& s : w.c->snakes) {
        points += long(s->pts.size());
        inView += s->iiv;
    }
    int shownBatches = 0;
    for (auto& b : w.c->food_batches) shownBatches += b->shown;
    std::printf("draw_bench: %ld frames after %ld warm-up frames (854 x 480, online look)\n", measured, warmup);
    std::printf("  world: %zu snakes (%ld in view), %ld body points, %d pellets, %d of %zu food batches shown\n",
                w.c->snakes.size(), inView, points, w.c->foods_cm1 + 1, shownBatches, w.c->food_batches.size());
    std::sort(samples.begin(), samples.end());
    std::printf("  redraw: %.2f us per call on average, median %.2f us, 99th percentile %.2f us, worst %.2f us\n",
                redrawUs / double(measured), samples[samples.size() / 2], samples[samples.size() * 99 / 100], worstUs);
    std::printf("  snake batches: %.1f quads per frame\n", double(snakeQuads) / double(measured));
    std::printf("  GPU (%ld frames drawn): %.1f draw calls per frame (most %ld), %.1f quads per frame\n", drawn,
                double(drawCalls) / double(drawn), maxCalls, double(quads) / double(drawn));
    std::printf("  new games after the player died: %ld\n", w.restarts);
    std::printf("  heap allocations: redraw %.4f per call, rest of the frame %.4f per frame, %zu frames allocated\n",
                double(redrawAllocs) / double(measured), double(frameAllocs) / double(measured), allocFrames);
    w.g.host.reset();
    std::filesystem::remove_all(dir);
    return redrawAllocs == 0 ? 0 : 1;
}

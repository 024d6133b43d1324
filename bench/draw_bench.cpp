// Times the world drawing (redraw) at the standard load and counts what it hands the GPU and
// what it allocates.
//
// The standard load (as in sim_bench): the player's snake, steered by a careful autopilot, and
// 14 computer snakes born, steered, killed and culled by the game's own rules, with about 150
// pellets around the player; here in the online look (name labels and leaderboard on) on an
// 854 x 480 screen. A game that ends is followed by the next one through the game's own end.
// Every frame runs the whole frame handler; then redraw is called once more on its own and
// timed (same camera, same snakes: the same work as the frame's own drawing). Every 50th frame
// is drawn by the GLES 2 renderer offscreen for the draw-call and quad counts, and for what its
// quads cover (by their bounding boxes, in screens of pixels), shared out among the layers; the
// menu's frame is measured the same way before the first game.
//
// Usage: draw_bench [measured-frames] [warm-up-frames] [WxH] [--whole | --ink] [--before]
//                   [--compare[=2|4]]
// (854x480 by default; 2532x1170 is a phone's 844 x 390 at pixel ratio 3, where more of the
// pictures are magnified). --before draws as the game did before the floor tiles stopped
// overlapping and magnified draws stopped reading mip-maps; --compare draws each measured frame
// of play both ways and compares them, =2 the floor alone, =4 the filter alone
// (QS_SHOW_DIFFERENCES=1 prints the pixels 2 or more apart).
#include "alloc_count.h"
#include "offscreen_game.h"
#include "standard_load.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

namespace {

struct Load {
    OffscreenGame g;
    MyVonkPutta* c = nullptr;
    Random rng{5};
    long frame = 0;
    long games = 0;

    int width = 854, height = 480;
    bool open(const std::string& dir) {
        g.alwaysOnline = true;
        if (!g.open(width, height, 99, dir, 0)) return false;
        g.frames(3);
        c = g.c;
        c->control_mode = ControlScheme::Finger;
        g.platform->nameField().text = "Bencher";
        return true;
    }

    void step() {
        if (!c->playing && c->dead_mtm == -1) {
            c->playOnlineClicked();
            ++games;
        }
        standard_load::steerPlayer(c, rng, frame);
        standard_load::topUpFood(c, rng);
        ++frame;
        g.frames(1, frame % 5 == 0 ? 20 : 16);
    }
};

// What a drawn frame covers, in screens of pixels, layer by layer.
struct Cover {
    static constexpr int kParts = 8;
    static constexpr const char* kNames[kParts] = {"floor",    "food", "snakes", "glow",
                                                   "heads-up", "menu", "arrows", "other"};
    double part[kParts] = {};
    double total = 0, added = 0, mipmapped = 0;
    long fullScreen = 0, frames = 0;
    std::unordered_map<const plat::DisplayObject*, int> partOf;

    void file(const plat::DisplayObject& o, int part) {
        partOf[&o] = part;
        if (o.kind == plat::DisplayObject::Kind::Layer)
            for (const auto& ch : static_cast<const plat::Layer&>(o).children)
                if (ch) file(*ch, part);
    }
    // Draws the frame with the counts on and adds them up.
    void measure(OffscreenGame& g) {
        MyVonkPutta& c = *g.c;
        plat::GlRenderer& r = g.platform->renderer();
        r.measureCover = true;
        g.platform->renderScene();
        r.measureCover = false;
        partOf.clear();
        file(*g.platform->drawnTree(), 7);
        file(*c.bg_layer, 0);
        file(*c.food_layer, 1);
        file(*c.moving_food_batch, 1);
        file(*c.snake_batch, 2);
        file(*c.snake_add_batch, 3);
        file(*c.stats_layer, 4);
        file(*c.login_layer, 5);
        file(*c.arrow_batch, 6);
        file(*c.arrow_add_batch, 6);
        const plat::RenderStats& st = r.stats();
        const double screen =
            double(g.platform->stage().stageWidth) * double(g.platform->stage().stageHeight);
        for (const auto& d : r.coverLog()) {
            auto it = partOf.find(d.source);
            part[it == partOf.end() ? 7 : it->second] += d.pixels / screen;
        }
        total += st.pixelsCovered / screen;
        added += st.pixelsAdded / screen;
        mipmapped += st.pixelsMipmapped / screen;
        fullScreen += st.fullScreenQuads;
        ++frames;
    }
    void print(const char* what) const {
        const double n = double(std::max(1L, frames));
        std::printf("  %s covers %.3f screens a frame (%ld frames): ", what, total / n, frames);
        for (int i = 0; i < kParts; ++i)
            if (part[i] > 0) std::printf("%s %.3f, ", kNames[i], part[i] / n);
        std::printf("additive %.3f, not magnified %.3f, full-screen quads %.2f\n", added / n, mipmapped / n,
                    double(fullScreen) / n);
    }
};

// --compare: every measured frame of play is drawn twice, as before (floor tiles overlapping, the
// mip-maps read in every draw) and as now, from the same state (the zoom and the segment spacing
// ease a little at every drawing), and the two pictures read back are compared channel by channel.
struct Compare {
    long frames = 0, pixels = 0, pixelsDiffering = 0;
    int largest = 0;
    long byLevel[4] = {}; // pixels whose largest channel difference is 1, 2, 3, more

    // What "before" takes back, and what is compared: 2 the floor, 4 the filter.
    static inline int what = 6;
    static void lookAsBefore(MyVonkPutta& c, plat::GlRenderer& r, bool before) {
        r.plainWhenMagnified = !(before && (what & 4));
        for (auto& t : c.bgs) {
            t->showWidth = before && (what & 2) ? 0 : c.bgw;
            t->showHeight = before && (what & 2) ? 0 : c.bgh;
        }
    }
    std::vector<uint8_t> draw(OffscreenGame& g, bool before, const std::vector<double>& seps, double gsc) {
        MyVonkPutta& c = *g.c;
        for (size_t i = 0; i < c.snakes.size(); ++i) c.snakes[i]->sep = seps[i];
        c.gsc = gsc;
        lookAsBefore(c, g.platform->renderer(), before);
        c.redraw();
        g.platform->renderScene();
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        g.platform->captureRgba(px, w, h);
        return px;
    }
    void measure(OffscreenGame& g) {
        MyVonkPutta& c = *g.c;
        std::vector<double> seps;
        for (MyVonk* s : c.snakes) seps.push_back(s->sep);
        const double gsc = c.gsc;
        const std::vector<uint8_t> a = draw(g, true, seps, gsc), b = draw(g, false, seps, gsc);
        if (a.size() != b.size()) return;
        for (size_t i = 0; i + 4 <= a.size(); i += 4) {
            int d = 0;
            for (size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a[i + k]) - int(b[i + k])));
            largest = std::max(largest, d);
            if (d > 1 && std::getenv("QS_SHOW_DIFFERENCES")) { // where they are, for a look
                const size_t px = i / 4, wd = size_t(g.platform->stage().stageWidth);
                std::printf("    at %zu, %zu: %d %d %d -> %d %d %d\n", px % wd, px / wd, a[i], a[i + 1],
                            a[i + 2], b[i], b[i + 1], b[i + 2]);
            }
            if (d > 0) {
                ++pixelsDiffering;
                ++byLevel[std::min(d, 4) - 1];
            }
        }
        pixels += long(a.size() / 4);
        ++frames;
    }
    void print() const {
        std::printf("  before and after (%ld frames of play, %ld pixels): largest channel difference %d, %ld "
                    "pixels differ (%.4f %%; by 1: %ld, 2: %ld, 3: %ld, more: %ld)\n",
                    frames, pixels, largest, pixelsDiffering,
                    100.0 * double(pixelsDiffering) / double(std::max(1L, pixels)), byLevel[0], byLevel[1],
                    byLevel[2], byLevel[3]);
    }
};

} // namespace

int main(int argc, char** argv) {
    const long measured = argc > 1 ? std::atol(argv[1]) : 5000;
    const long warmup = argc > 2 ? std::atol(argv[2]) : 5000;
    const std::string dir = (std::filesystem::temp_directory_path() / "qs_draw_bench").string();
    std::filesystem::remove_all(dir);
    Load w;
    // --whole: every quad drawn whole, as the renderer did before it left any out; --ink: quads
    // also cut to the ink of their texels (not bit for bit; see platform/gl/gl_trim.cpp).
    bool whole = false, ink = false, compare = false, before = false;
    while (argc > 1 && argv[argc - 1][0] == '-') {
        const std::string flag = argv[--argc];
        if (flag == "--whole") {
            whole = true;
        } else if (flag == "--ink") {
            ink = true;
        } else if (flag.rfind("--compare", 0) == 0) {
            compare = true;
            if (flag.size() > 10 && flag[9] == '=') Compare::what = std::atoi(flag.c_str() + 10);
        } else if (flag == "--before") {
            before = true;
        } else {
            std::fprintf(stderr, "draw_bench: unknown flag %s\n", flag.c_str());
            return 2;
        }
    }
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &w.width, &w.height) != 2) {
        std::fprintf(stderr, "draw_bench: the size is WxH, as 854x480\n");
        return 2;
    }
    if (!w.open(dir)) {
        std::fprintf(stderr, "draw_bench: cannot start the game offscreen: %s\n", w.g.error.c_str());
        return 2;
    }
    w.g.platform->renderer().trimQuads = !whole;
    w.g.platform->renderer().cutToInk = ink;
    Compare::lookAsBefore(*w.c, w.g.platform->renderer(), before);
    Cover menuCover, playCover;
    Compare pictures;
    menuCover.measure(w.g);
    for (long i = 0; i < warmup; ++i) w.step();
    // The renderer's own buffers reach their size in the warm-up too.
    w.g.platform->renderScene();

    std::vector<double> samples;
    samples.reserve(size_t(measured));
    double redrawUs = 0, worstUs = 0;
    size_t redrawAllocs = 0, frameAllocs = 0, allocFrames = 0;
    long drawn = 0, drawCalls = 0, quads = 0, maxCalls = 0, snakeQuads = 0;
    for (long i = 0; i < measured; ++i) {
        const size_t a0 = allocCount();
        w.step();
        const size_t a1 = allocCount();
        const auto t0 = std::chrono::steady_clock::now();
        w.c->redraw();
        const auto t1 = std::chrono::steady_clock::now();
        const size_t a2 = allocCount();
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
            if (w.c->playing && w.c->snake && !w.c->snake->dead && w.c->login_layer &&
                !w.c->login_layer->visible) {
                playCover.measure(w.g);
                if (compare) {
                    pictures.measure(w.g);
                    Compare::lookAsBefore(*w.c, w.g.platform->renderer(), before);
                }
            }
        }
    }

    long points = 0, inView = 0;
    for (MyVonk* s : w.c->snakes) {
        points += long(s->pts.size());
        inView += s->iiv;
    }
    int shownBatches = 0;
    for (auto& b : w.c->food_batches) shownBatches += b->shown;
    std::printf("draw_bench: %ld frames after %ld warm-up frames (%d x %d, online look; %s%s)\n", measured,
                warmup, w.width, w.height,
                whole ? "every quad whole"
                : ink ? "quads cut to their ink"
                      : "quads that show nothing left out",
                before ? ", as before the floor's overlaps were left out" : "");
    std::printf(
        "  world: %zu snakes (%ld in view), %ld body points, %d pellets, %d of %zu food batches shown\n",
        w.c->snakes.size(), inView, points, w.c->foods_cm1 + 1, shownBatches, w.c->food_batches.size());
    std::sort(samples.begin(), samples.end());
    std::printf(
        "  redraw: %.2f us per call on average, median %.2f us, 99th percentile %.2f us, worst %.2f us\n",
        redrawUs / double(measured), samples[samples.size() / 2], samples[samples.size() * 99 / 100],
        worstUs);
    std::printf("  snake batches: %.1f quads per frame\n", double(snakeQuads) / double(measured));
    std::printf("  GPU (%ld frames drawn): %.1f draw calls per frame (most %ld), %.1f quads per frame\n",
                drawn, double(drawCalls) / double(drawn), maxCalls, double(quads) / double(drawn));
    playCover.print("a frame of play");
    menuCover.print("the menu");
    if (compare) pictures.print();
    std::printf("  games played: %ld\n", w.games);
    std::printf(
        "  heap allocations: redraw %.4f per call, rest of the frame %.4f per frame, %zu frames allocated\n",
        double(redrawAllocs) / double(measured), double(frameAllocs) / double(measured), allocFrames);
    w.g.host.reset();
    std::filesystem::remove_all(dir);
    return redrawAllocs == 0 ? 0 : 1;
}

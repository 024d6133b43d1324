// Writes the screenshots of the README with the real renderer offscreen: a fresh game, a long
// snake and the arena's edge, each after a scripted start with a fixed seed and clock.
//
// Usage: qs_shots OUTDIR [WIDTHxHEIGHT]
#include "offscreen_game.h"

#include <cstdio>
#include <filesystem>

namespace {

// Turns the wanted heading a little further round every 30 frames: slow circles.
void swim(OffscreenGame& g, int frames, double turn) {
    for (int i = 0; i < frames; ++i) {
        if (i % 30 == 0 && g.c->snake) {
            // The arrow scheme's heading, as a drag would leave it; a new finger point applies it.
            g.c->twang = g.c->snake->ang + turn;
            g.c->xm = i / 30 % 2 ? 1 : 2;
        }
        g.frames(1);
    }
}

bool shot(const char* dir, const char* name, int w, int h, void (*script)(OffscreenGame&)) {
    OffscreenGame g;
    g.alwaysOnline = true;
    const std::string data = std::string(dir) + "/.shots_data";
    std::filesystem::remove_all(data);
    if (!g.open(w, h, 11, data)) {
        std::fprintf(stderr, "qs_shots: %s\n", g.error.c_str());
        return false;
    }
    g.frames(10);
    g.platform->nameField().text = "Quorl";
    script(g);
    const std::string path = std::string(dir) + "/" + name;
    const bool ok = g.platform->writePng(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.c_str());
    g.host.reset();
    std::filesystem::remove_all(data);
    return ok;
}

void fresh(OffscreenGame& g) {
    g.c->playOnlineClicked();
    swim(g, 900, 0.3);
}

void longSnake(OffscreenGame& g) {
    g.c->playOnlineClicked();
    g.frames(5);
    g.makeLongSnake(160);
    swim(g, 400, 0.6);
}

void edge(OffscreenGame& g) {
    g.c->playOfflineClicked();
    g.frames(5);
    // Head for the east edge, from 650 units inside it.
    MyVonkPutta& c = *g.c;
    MyVonk& s = *c.snake;
    const double dx = c.grd + c.grd98 - 650 - s.xx, dy = -120;
    s.xx += dx, s.yy += dy;
    for (auto& p : s.pts) p->xx += dx, p->yy += dy;
    s.ang = s.wang = s.eang = s.ehang = c.twang = 0.3;
    g.frames(100);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qs_shots OUTDIR [WIDTHxHEIGHT]\n");
        return 2;
    }
    int w = 854, h = 480;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &w, &h) != 2) return 2;
    std::filesystem::create_directories(argv[1]);
    bool ok = shot(argv[1], "fresh_game.png", w, h, fresh);
    ok = shot(argv[1], "long_snake.png", w, h, longSnake) && ok;
    ok = shot(argv[1], "arena_edge.png", w, h, edge) && ok;
    return ok ? 0 : 1;
}

// Start-up, side by side: from main to the first drawn frame of the game (window, GL context,
// every picture drawn, packed and uploaded with mip-maps, the first frame drawn and finished)
// against a minimal SDL + GLES 2 program that opens the same window and uploads one 2048 x 2048
// texture with mip-maps before its first frame. Each run is a fresh process; the sides alternate.
// The game starts twice: with the pictures kept by its previous start (every start after the
// first) and cold, with no pictures kept (the first start after an install or an update).
//
// Usage: startup_bench [runs]               runs every side, alternating, and prints the medians
//        startup_bench game|cold|peer       one run of one side; prints "<ms> <window ms>"
#include "platform/sdl/sdl_platform.h"
#include "shell/vonk.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now(); // as close to main as a program gets
double msSinceStart() {
    return std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
}

int runGame(bool cold) {
    if (cold) {
        std::error_code ec;
        std::filesystem::remove_all("/tmp/qs_startup_bench/cache", ec);
    }
    plat::SdlOptions opt; // the game's own defaults: 854 x 480, multisampling asked for
    opt.vsync = false;
    opt.hasSeed = true;
    opt.seed = 3;
    opt.dataDir = "/tmp/qs_startup_bench";
    auto platform = plat::SdlPlatform::create(opt);
    if (!platform) return 2;
    const double window = msSinceStart();
    Vonk host(*platform);
    host.firstFrame();
    while (!platform->runFrame()) {
    }
    glFinish();
    platform->present();
    const double frame = msSinceStart();
    std::printf("%.2f %.2f\n", frame, window);
    return 0;
}

int runPeer() {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 2;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1); // the same window as the game's
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    SDL_Window* w = SDL_CreateWindow("QuorlSnake", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 854, 480,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_GLContext ctx = w ? SDL_GL_CreateContext(w) : nullptr;
    if (!ctx) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        if (w) SDL_DestroyWindow(w);
        w = SDL_CreateWindow("QuorlSnake", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 854, 480,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        ctx = w ? SDL_GL_CreateContext(w) : nullptr;
    }
    if (!ctx) return 2;
    SDL_GL_SetSwapInterval(0);
    const double window = msSinceStart();
    std::vector<uint8_t> pixels(size_t(2048) * 2048 * 4, 0);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2048, 2048, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    SDL_GL_SwapWindow(w);
    const double frame = msSinceStart();
    std::printf("%.2f %.2f\n", frame, window);
    glDeleteTextures(1, &tex);
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

bool runChild(const char* self, const char* mode, double& frame, double& window) {
    const std::string cmd = std::string("'") + self + "' " + mode;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    const int n = std::fscanf(p, "%lf %lf", &frame, &window);
    return pclose(p) == 0 && n == 2;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (argc > 1 && std::strcmp(argv[1], "game") == 0) return runGame(false);
    if (argc > 1 && std::strcmp(argv[1], "cold") == 0) return runGame(true);
    if (argc > 1 && std::strcmp(argv[1], "peer") == 0) return runPeer();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        std::snprintf(self, sizeof self, "%s", argv[0]);
    const char* sides[3] = {"game", "cold", "peer"};
    std::vector<double> frames[3], windows[3];
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            const int side = (i + k) % 3; // each side takes each place in turn
            double f = 0, w = 0;
            if (!runChild(self, sides[side], f, w)) {
                std::fprintf(stderr, "startup_bench: the %s run failed\n", sides[side]);
                return 1;
            }
            frames[side].push_back(f);
            windows[side].push_back(w);
        }
    }
    const double mg = median(frames[0]), mc = median(frames[1]), mp = median(frames[2]);
    std::printf("startup_bench: %d runs a side, alternating, fresh processes (ms from main, median)\n", runs);
    std::printf("  %-44s %10s %12s\n", "", "window", "first frame");
    std::printf("  %-44s %10.1f %12.1f\n", "game (pictures kept from the last start)", median(windows[0]),
                mg);
    std::printf("  %-44s %10.1f %12.1f\n", "game cold (every picture drawn)", median(windows[1]), mc);
    std::printf("  %-44s %10.1f %12.1f\n", "minimal SDL + GLES 2, one 2048^2 mip-mapped", median(windows[2]),
                mp);
    std::printf("  game / minimal: %.2fx\n", mp > 0 ? mg / mp : 0.0);
    std::printf("  cold / minimal: %.2fx\n", mp > 0 ? mc / mp : 0.0);
    return 0;
}

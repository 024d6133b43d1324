// Frame pacing of the desktop program: game time against wall time over seconds of the attract
// mode (the autopilot playing), with the swap asked to wait for the display and without, and the
// CPU the idle menu and a paused game take. The attract mode is run paced, as the program runs,
// and unpaced (the loop before pacing: a frame as soon as the last one is out), side by side.
// Frames drawn counts the frames that showed something new (a still screen is not drawn again).
//
// Game time is what the frames counted: the frame step of every frame in milliseconds (8 ms a
// tick), without the 1.3 of a game, so a game that plays at the right speed counts as much game
// time as wall time went by.
//
// Usage: pacing_bench [seconds]   (default 10; the idle menu and the paused game get half of it)
// Runs on whatever display SDL finds: under Xvfb (DISPLAY=:N) the swap cannot wait; with
// SDL_VIDEODRIVER=offscreen it says it waits but returns at once.
#include "app/desktop_game.h"

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    bool ok = false;
    bool swapWaits = false;
    int refreshHz = 0;
    int frames = 0;
    int64_t drawn = 0; // frames drawn while counting
    double wallMs = 0, gameMs = 0, cpu = 0, shortestMs = 1e9;
};

// `pause`: the game plays for 3 s, then the window loses the focus (the game pauses) before
// the count starts.
Run run(bool demo, bool vsync, bool pace, double seconds, bool pause = false) {
    Run r;
    plat::SdlOptions o;
    o.demo = demo;
    o.vsync = vsync;
    o.paceFrames = pace;
    o.hasSeed = true;
    o.seed = 3;
    o.dataDir = "/tmp/qs_pacing_bench";
    std::string err;
    // SDL started again in the same process now and then fails to reach the X server at once.
    std::unique_ptr<plat::SdlPlatform> platform;
    for (int attempt = 0; attempt < 5 && !platform; ++attempt) {
        if (attempt > 0) SDL_Delay(200);
        platform = plat::SdlPlatform::create(o, nullptr, &err);
    }
    if (!platform) {
        std::fprintf(stderr, "pacing_bench: %s\n", err.c_str());
        return r;
    }
    r.swapWaits = platform->vsync();
    r.refreshHz = platform->refreshHz();
    DesktopGame game(*platform);
    MyVonkPutta& c = game.game();
    for (int i = 0; i < 30; ++i) game.loopOnce(); // start-up and the first frames
    if (pause) {
        const auto t0 = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - t0).count() < 3) game.loopOnce();
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        ev.window.windowID = SDL_GetWindowID(platform->window());
        SDL_PushEvent(&ev);
        game.loopOnce();
    }
    bool counting = false;
    double lastCtm = 0;
    c.external_oef = [&] {
        if (!counting) return;
        r.gameMs += c.vfr * 8 / (c.single_player ? 1.3 : 1);
        if (r.frames > 0) r.shortestMs = std::min(r.shortestMs, c.ctm - lastCtm);
        lastCtm = c.ctm;
        ++r.frames;
    };
    counting = true;
    const auto start = Clock::now();
    const double cpu0 = cpuSeconds();
    const int64_t drawn0 = platform->framesDrawn();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds)
        if (!game.loopOnce()) break;
    r.drawn = platform->framesDrawn() - drawn0;
    r.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    r.cpu = (cpuSeconds() - cpu0) / (r.wallMs / 1000);
    c.external_oef = [] {};
    r.ok = true;
    return r;
}

void print(const char* what, const Run& r) {
    if (!r.ok) {
        std::printf("  %-34s could not run\n", what);
        return;
    }
    const double s = r.wallMs / 1000;
    std::printf("  %-34s %6.1f fps  drawn %6.1f fps  shortest %5.1f ms  game/wall %.3f  cpu %.3f cores\n",
                what, r.frames / s, double(r.drawn) / s, r.frames > 1 ? r.shortestMs : 0, r.gameMs / r.wallMs,
                r.cpu);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    std::printf("pacing_bench: %.0f s a run, video %s%s%s\n", seconds, driver && *driver ? driver : "default",
                display ? ", DISPLAY=" : "", display ? display : "");
    const Run off = run(true, false, true, seconds);
    std::printf("  display refresh %d Hz (0: unknown, paced at 60)\n", off.refreshHz);
    print("demo, vsync off, paced", off);
    print("demo, vsync off, unpaced", run(true, false, false, seconds));
    const Run on = run(true, true, true, seconds);
    std::printf("  vsync asked for: the swap %s\n", on.swapWaits ? "says it waits" : "cannot wait");
    print("demo, vsync on, paced", on);
    print("demo, vsync on, unpaced", run(true, true, false, seconds));
    print("idle menu, paced", run(false, true, true, seconds / 2));
    print("idle menu, unpaced", run(false, true, false, seconds / 2));
    print("paused game (window unfocused)", run(true, true, true, seconds / 2, true));
    return 0;
}

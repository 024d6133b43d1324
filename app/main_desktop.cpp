// The desktop game: reads the command line, opens the SDL platform, starts the host and runs
// one game frame per displayed frame until the window closes (or --frames is reached).
#include "app/command_line.h"
#include "app/desktop_game.h"
#include "platform/sdl/sdl_platform.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    CommandLine cl;
    const std::string bad = parseCommandLine(argc, argv, cl);
    if (!bad.empty()) {
        std::fprintf(stderr, "quorlsnake: %s (see --help)\n", bad.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }

    plat::SdlOptions opt;
    opt.windowWidth = cl.windowWidth;
    opt.windowHeight = cl.windowHeight;
    opt.fullscreen = cl.fullscreen;
    opt.hasSeed = cl.hasSeed;
    opt.seed = cl.seed;
    opt.dataDir = cl.dataDir;
    opt.demo = cl.demo;

    plat::SdlPlatform::Failure failure = plat::SdlPlatform::Failure::None;
    std::string error;
    auto platform = plat::SdlPlatform::create(opt, &failure, &error);
    if (!platform) {
        if (failure == plat::SdlPlatform::Failure::NoDisplay)
            std::fprintf(stderr,
                         "quorlsnake: no display found; to run without one: "
                         "SDL_VIDEODRIVER=offscreen %s --frames 60 --screenshot out.png\n",
                         argv[0]);
        else
            std::fprintf(stderr, "quorlsnake: %s\n", error.c_str());
        return 1;
    }

    {
        DesktopGame game(*platform); // the host, the boost key and, with --demo, the autopilot
        for (int frame = 0; cl.frames == 0 || frame < cl.frames; ++frame)
            if (!game.loopOnce()) break;
        if (!cl.screenshot.empty() && !platform->writePng(cl.screenshot)) {
            std::fprintf(stderr, "quorlsnake: cannot write the screenshot to %s\n", cl.screenshot.c_str());
            return 1;
        }
    }
    return 0;
}

// The desktop game: reads the command line, opens the SDL platform, starts the host and runs
// one game frame per displayed frame until the window closes (or --frames is reached).
#include "app/command_line.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/vonk.h"

#include <cstdio>
#include <exception>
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

    // A start-up that cannot finish (an atlas sheet that overflows, say) ends with its reason in
    // one line instead of an abort.
    try {
        Vonk host(*platform);
        host.firstFrame();
        if (!cl.dumpAtlas.empty()) {
            // The sheets are drawn while the scene's root is made, on the first frames.
            for (int frame = 0; frame < 10 && !host.main->built_game; ++frame)
                if (!platform->loopOnce()) break;
            std::string why = "the game was closed before its pictures were made";
            if (!host.main->built_game || !host.main->dumpAtlas(cl.dumpAtlas, &why)) {
                std::fprintf(stderr, "quorlsnake: %s\n", why.c_str());
                return 1;
            }
            std::printf("wrote %zu atlas sheets to %s\n", host.main->texture_sheets.size(), cl.dumpAtlas.c_str());
            return 0;
        }
        for (int frame = 0; cl.frames == 0 || frame < cl.frames; ++frame)
            if (!platform->loopOnce()) break;
        if (!cl.screenshot.empty() && !platform->writePng(cl.screenshot)) {
            std::fprintf(stderr, "quorlsnake: cannot write the screenshot to %s\n", cl.screenshot.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlsnake: cannot go on: %s\n", e.what());
        return 1;
    }
    return 0;
}

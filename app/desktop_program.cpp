#include "app/desktop_program.h"

#include "app/command_line.h"
#include "platform/desktop/desktop_services.h"
#include "platform/sdl/sdl_platform.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

int runDesktopProgram(int argc, char** argv, const std::function<void(DesktopGame&)>& started) {
    // Started by the game itself to show one alert dialog in its own process (the game goes on).
    if (argc >= 2 && std::string(argv[1]) == plat::kAlertDialogFlag)
        return plat::runAlertDialogHelper(argc, argv);
    CommandLine cl;
    const std::string bad = parseCommandLine(argc, argv, cl);
    if (!bad.empty()) {
        std::fprintf(stderr, "quorlsnake: %s (see --help)\n", bad.c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(usageText().c_str(), stdout);
        std::printf("\nGame data: %s\n", plat::findAssetDir().c_str());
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
    Vonk::onlineServer = cl.server; // "" leaves it to the service settings
    opt.serverCaFile = cl.serverCa;
    // This program serves as its own dialog helper where no dialog tool is installed.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) opt.dialogHelper.assign(self, size_t(n));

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

    if (platform->dataDir().empty())
        std::fprintf(stderr, "quorlsnake: cannot keep saves: %s; playing without saving\n",
                     platform->dataDirProblem().c_str());
    else if (!platform->dataDirProblem().empty())
        std::fprintf(stderr, "quorlsnake: cannot keep saves in %s: %s; playing without saving\n",
                     platform->dataDir().c_str(), platform->dataDirProblem().c_str());

    // A start-up that cannot finish (an atlas sheet that overflows, say) ends with its reason in
    // one line instead of an abort.
    try {
        DesktopGame game(*platform); // the host, the boost key and, with --demo, the autopilot
        if (started) started(game);
        if (!cl.dumpAtlas.empty()) {
            // The sheets are drawn while the scene's root is made, on the first frames.
            for (int frame = 0; frame < 10 && !game.game().built_game; ++frame)
                if (!game.loopOnce()) break;
            std::string why = "the game was closed before its pictures were made";
            if (game.game().built_game) game.game().finishPictures();
            if (!game.game().built_game ||
                !game.game().dumpAtlas(cl.dumpAtlas, &why, [&](const plat::Texture& t) {
                    return platform->renderer().pixelsOf(t);
                })) {
                std::fprintf(stderr, "quorlsnake: %s\n", why.c_str());
                return 1;
            }
            std::printf("wrote %zu atlas sheets to %s\n", game.game().sprite_textures.size(),
                        cl.dumpAtlas.c_str());
            return 0;
        }
        for (int frame = 0; cl.frames == 0 || frame < cl.frames; ++frame)
            if (!game.loopOnce()) break;
        std::string why;
        if (!cl.screenshot.empty() && !platform->writePng(cl.screenshot, &why)) {
            std::fprintf(stderr, "quorlsnake: cannot write the screenshot: %s (%s)\n", why.c_str(),
                         cl.screenshot.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlsnake: cannot go on: %s\n", e.what());
        return 1;
    }
    return 0;
}

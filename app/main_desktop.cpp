// The desktop game: reads the command line, opens the SDL platform, starts the host and runs
// one game frame per displayed frame until the window closes (or --frames is reached).
#include "app/command_line.h"
#include "app/desktop_game.h"
#include "platform/desktop/desktop_services.h"
#include "platform/sdl/sdl_platform.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void say(const std::string& line) {
    const std::string s = line + "\n";
    (void)!::write(1, s.data(), s.size()); // unbuffered: the line is out before the next write starts
}

// For the crash tests only (QS_SETTINGS_WRITE_LOOP in the environment): once the game is up, write
// the settings as the game writes them, version after version, until killed. With "1", version N
// stores best_score N, control_mode 2 or 3 and skin N % 43 in one device write through the frame
// step's delayed write; with any other text, that key alone holds N. "wrote N" is printed once
// that write is on the device; a write that fails is tried again with the same N.
[[noreturn]] void writeSettingsForever(MyVonkPutta& c, const std::string& loop) {
    const bool all = loop == "1";
    const std::string counted = all ? "best_score" : loop;
    double start = 0;
    if (!parseCanonicalNumber(c.getSo(counted), &start)) start = 0;
    say("ready " + canonicalNumberText(start));
    for (long n = long(start) + 1;;) {
        if (all) {
            c.setSo("control_mode", n % 2 ? "3" : "2");
            c.setSo("snakercv123", std::to_string(n % 43));
        }
        c.setSo(counted, std::to_string(n));
        c.ctm = c.sso_lsmtm + 1001; // a second later, as the frame step would see it
        c.stepStoreWrite();
        if (c.sso_lsmtm == -1) say("wrote " + std::to_string(n++));
    }
}

} // namespace

int main(int argc, char** argv) {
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

    if (!platform->dataDirProblem().empty())
        std::fprintf(stderr, "quorlsnake: cannot keep saves in %s: %s; playing without saving\n",
                     cl.dataDir.c_str(), platform->dataDirProblem().c_str());

    // A start-up that cannot finish (an atlas sheet that overflows, say) ends with its reason in
    // one line instead of an abort.
    try {
        DesktopGame game(*platform); // the host, the boost key and, with --demo, the autopilot
        if (const char* loop = std::getenv("QS_SETTINGS_WRITE_LOOP"); loop && *loop)
            writeSettingsForever(game.game(), loop);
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

// The real desktop game on the offscreen video driver with a clock that the caller advances:
// SDL window, GLES 2 context, renderer, host and controller. Used by the screenshot tool, the
// render tests of the world drawing and the drawing benchmark.
#pragma once

#include "platform/desktop/desktop_services.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/vonk.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The desktop's services with the network always up, for playing the online game offscreen.
class AlwaysOnlineServices : public plat::Services {
  public:
    explicit AlwaysOnlineServices(std::unique_ptr<plat::Services> desktop) : s_(std::move(desktop)) {}
    plat::AdvertService& advertMediation() override { return s_->advertMediation(); }
    plat::AdvertService& advertNetwork() override { return s_->advertNetwork(); }
    plat::AlertDialog& alertDialog() override { return s_->alertDialog(); }
    plat::Analytics& analytics() override { return s_->analytics(); }
    bool networkUp() override { return true; }
    bool openLink(const std::string& url) override { return s_->openLink(url); }
    void poll() override { s_->poll(); }
    std::string dataDir() override { return s_->dataDir(); }
    double calendarNowMs() override { return s_->calendarNowMs(); }

  private:
    std::unique_ptr<plat::Services> s_;
};

struct OffscreenGame {
    bool alwaysOnline = false; // the network is up, whatever the machine's (set before open)
    std::unique_ptr<plat::SdlPlatform> platform;
    std::unique_ptr<Vonk> host;
    MyVonkPutta* c = nullptr;
    double clockMs = 1000; // the game's clock
    std::string error;

    // False (with `error`) when no GLES 2 context can be made here.
    bool open(int w, int h, uint64_t seed, const std::string& dataDir, int samples = 4) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        plat::SdlOptions o;
        o.windowWidth = w;
        o.windowHeight = h;
        o.hasSeed = true;
        o.seed = seed;
        o.dataDir = dataDir;
        o.samples = samples;
        o.vsync = false;
        if (alwaysOnline)
            o.services = [](const std::string& dir) {
                return std::make_unique<AlwaysOnlineServices>(plat::makeDesktopServices(dir));
            };
        plat::SdlPlatform::Failure f{};
        platform = plat::SdlPlatform::create(o, &f, &error);
        if (!platform) return false;
        setClock();
        host = std::make_unique<Vonk>(*platform);
        host->firstFrame();
        c = host->main.get();
        platform->scene().tick(); // the root: pictures, screens, layout
        return c != nullptr;
    }

    // The stage clock reads clockMs from now on (until the next call).
    void setClock() { static_cast<plat::SdlStage&>(platform->stage()).fixedClockMs = clockMs; }

    // n frames of the game, `ms` apart on its clock, without drawing.
    void frames(int n, double ms = 16) {
        for (int i = 0; i < n; ++i) {
            clockMs += ms;
            setClock();
            platform->pollEvents();
            platform->scene().tick();
        }
    }

    // Draws the scene and reads it back (rows from the top, RGBA).
    bool capture(std::vector<uint8_t>& rgba, int& w, int& h) {
        platform->renderScene();
        return platform->captureRgba(rgba, w, h);
    }

    // Replaces the player's snake with one of `n` body points laid along a gentle curve that ends
    // at the current head, so a long snake can be drawn without playing for minutes.
    void makeLongSnake(int n) {
        MyVonk& old = *c->snake;
        const double hx = old.xx, hy = old.yy;
        double a = old.ang;
        std::vector<MyvonkDari*> pts;
        pts.resize(size_t(n));
        double x = hx, y = hy;
        for (int k = n - 1; k >= 0; --k) {
            a += 0.05;
            x -= 42 * std::cos(a);
            y -= 42 * std::sin(a);
            pts[size_t(k)] = c->layPoint(x, y, 42 * std::cos(a), 42 * std::sin(a));
        }
        const int32_t skin = old.rcv;
        const double heading = old.ang;
        c->snake = nullptr;
        for (MyVonk* s : c->snakes) c->retireSnake(s);
        c->retireSnake(&old);
        c->snakes.clear();
        c->os.clear();
        MyVonk* s = c->newSnake(1, hx, hy, skin, heading, std::move(pts));
        s->nick = c->my_nick;
        s->sp = c->nsp1;
        s->spang = std::min(1.0, s->sp / c->spangdv);
        s->fam = 0;
        c->applySizeRule(*s);
        s->sep = s->wsep;
        c->snl(*s);
        s->alive_amt = 1;
        c->snake = s;
    }
};

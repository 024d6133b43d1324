// Times the start-up texture phase on the headless platform: every picture recipe (canvas
// drawing, per-pixel formulas, clips, glyphs) and the packing and copying of the sheets.
// The GPU upload of the two sheets is the renderer's and is not part of this headless run.
// Usage: atlas_bench [runs]   (default 10)
#include "platform/headless/headless.h"
#include "shell/vonk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Stats {
    std::vector<double> v;
    double median() {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    plat::HeadlessPlatform platform(854, 480, 7);
    Vonk host(platform);
    host.firstFrame();
    const auto first = Clock::now();
    platform.sceneImpl.tick(); // the whole start-up build, texture phase included
    const double firstStart = msSince(first);
    MyVonkPutta& c = *host.main;

    Stats art, colours, glyphs, finish, total;
    for (int i = 0; i < runs; ++i) {
        c.texture_sheets.clear();
        c.sprite_textures.clear();
        c.missing_clips.clear();
        const auto t0 = Clock::now();
        c.checkSheetExistence(0);
        c.startTextures();
        auto t = Clock::now();
        c.prepareArt();
        art.v.push_back(msSince(t));
        t = Clock::now();
        c.prepareColourPictures();
        colours.v.push_back(msSince(t));
        t = Clock::now();
        c.prepareGlyphs();
        glyphs.v.push_back(msSince(t));
        t = Clock::now();
        c.finishTextures();
        finish.v.push_back(msSince(t));
        total.v.push_back(msSince(t0));
    }
    std::printf("texture phase, %d runs (ms, median / min)\n", runs);
    std::printf("  art recipes (clips, shapes, floor, shadow)  %8.2f / %8.2f\n", art.median(), art.min());
    std::printf("  colour pictures (196 bodies, glows, pellets) %8.2f / %8.2f\n", colours.median(), colours.min());
    std::printf("  glyphs (95, measured and rendered)           %8.2f / %8.2f\n", glyphs.median(), glyphs.min());
    std::printf("  packing and copying onto %zu sheets           %8.2f / %8.2f\n", c.texture_sheets.size(),
                finish.median(), finish.min());
    std::printf("  total                                        %8.2f / %8.2f\n", total.median(), total.min());
    std::printf("  pictures queued: %zu; first start-up build (all of it, fonts loaded cold): %.2f ms\n",
                c.textures.size(), firstStart);
    std::printf("  library clips drawn as stand-ins: %zu\n", c.missing_clips.size());
    std::printf("  GPU upload: not measured (no GPU in a headless run)\n");
    return 0;
}

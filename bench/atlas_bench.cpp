// Times the start-up texture phase on the headless platform: every picture recipe (canvas
// drawing, per-pixel formulas, clips, glyphs) and the packing and copying of the sheets.
// Where the SDL platform is built, the GPU upload of the sheets (with their mip-maps) is timed
// too, on an offscreen GLES 2 context (on llvmpipe that is the CPU's work).
// Usage: atlas_bench [runs]   (default 10)
#include "platform/headless/headless.h"
#include "shell/vonk.h"
#ifdef QS_BENCH_UPLOAD
#include "platform/gl/gl_renderer.h"
#include "platform/sdl/sdl_platform.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Stats {
    std::vector<double> v;
    // Sorts the samples in place and takes the upper middle one: with the default 10 runs that is
    // v[5], the sixth smallest.
    double median() {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    // Scans instead of taking v[0], because the printf calls below evaluate median() and min() in
    // no fixed order, so `v` may not be sorted yet.
    double min() { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
};

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; the lower bound of 1 keeps at least one sample in
    // every Stats.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    plat::HeadlessPlatform platform(854, 480, 7);
    Vonk host(platform);
    host.firstFrame();
    // The clock starts after firstFrame, so `firstStart` covers the tick alone. It is a single
    // cold sample, unlike the repeated runs below.
    const auto first = Clock::now();
    platform.sceneImpl.tick(); // the whole start-up build, texture phase included
    const double firstStart = msSince(first);
    MyVonkPutta& c = *host.main;

    Stats art, colours, glyphs, finish, total;
    for (int i = 0; i < runs; ++i) {
        // Emptied before `t0`, so that each run builds its sheets anew and the cost of freeing the
        // old ones stays out of the timings.
        c.texture_sheets.clear();
        c.sprite_textures.clear();
        c.missing_clips.clear();
        // `total` runs from here and so includes checkSheetExistence and startTextures, which have
        // no line of their own. Each median is also taken separately, so the four parts need not
        // add up to the total.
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
    std::printf("  colour pictures (196 bodies, glows, pellets) %8.2f / %8.2f\n", colours.median(),
                colours.min());
    std::printf("  glyphs (95, measured and rendered)           %8.2f / %8.2f\n", glyphs.median(),
                glyphs.min());
    // The sheet count is what the last run left behind, as are the sprite textures that the upload
    // part below sends to the GPU.
    std::printf("  packing and copying onto %zu sheets           %8.2f / %8.2f\n", c.texture_sheets.size(),
                finish.median(), finish.min());
    std::printf("  total                                        %8.2f / %8.2f\n", total.median(),
                total.min());
    std::printf("  pictures queued: %zu; first start-up build (all of it, fonts loaded cold): %.2f ms\n",
                c.textures.size(), firstStart);
    std::printf("  library clips drawn as stand-ins: %zu\n", c.missing_clips.size());
#ifdef QS_BENCH_UPLOAD
    // Must come before the platform is created, since SDL reads the variable when its video
    // starts. A driver already chosen by the caller is kept.
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    plat::SdlOptions o;
    o.windowWidth = o.windowHeight = 64;
    o.samples = 0;
    o.vsync = false;
    std::string err;
    auto gpu = plat::SdlPlatform::create(o, nullptr, &err);
    // Without a GPU context the benchmark still succeeds, as the CPU figures are already printed.
    if (!gpu) {
        std::printf("  GPU upload: not measured (%s)\n", err.c_str());
        return 0;
    }
    Stats upload;
    std::vector<uint8_t> px;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        for (const auto& tex : c.sprite_textures) gpu->renderer().uploadTexture(tex);
        // GL may queue the uploads and return early; reading one pixel back before the clock stops
        // brings their completion into the measured time.
        gpu->renderer().readPixels(0, 0, 1, 1, 64, px); // waits for the GPU
        upload.v.push_back(msSince(t));
    }
    std::printf("  GPU upload of %zu sheets with mip-maps (%s)  %8.2f / %8.2f\n", c.sprite_textures.size(),
                gpu->renderer().lastError().empty() ? "ok" : gpu->renderer().lastError().c_str(),
                upload.median(), upload.min());
    // A sum of two medians from separate loops, not the median of combined runs, so no minimum is
    // given.
    std::printf("  texture phase with upload                    %8.2f\n", total.median() + upload.median());
#else
    std::printf("  GPU upload: not measured (built without the SDL platform)\n");
#endif
    return 0;
}

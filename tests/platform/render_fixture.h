// A real desktop platform on the offscreen video driver: an SDL window, a GLES 2 context on the
// software rasteriser, and the renderer. Tests draw a tree and read the pixels back.
#pragma once

#include "platform/sdl/sdl_platform.h"
#include "shell/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

struct Rgb {
    int r = 0, g = 0, b = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Channels within 2 of each other (rounding of the blend and of the colour bytes).
inline bool sameColour(const Rgb& a, const Rgb& b) {
    const int tol = 2;
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

class RenderTest : public ::testing::Test {
  protected:
    static constexpr int kW = 64, kH = 64;

    TempDir data; // a folder of this test's own
    std::unique_ptr<plat::SdlPlatform> platform;
    plat::LayerPtr root;
    std::vector<uint8_t> pixels;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        plat::SdlOptions o;
        o.windowWidth = kW;
        o.windowHeight = kH;
        o.samples = 0; // exact pixel values at edges; multisampling has its own test
        o.hasSeed = true;
        o.seed = 5;
        o.dataDir = data.path;
        plat::SdlPlatform::Failure f{};
        std::string err;
        platform = plat::SdlPlatform::create(o, &f, &err);
        if (!platform) GTEST_SKIP() << "no GLES 2 context can be made offscreen here: " << err;
        root = platform->scene().root;
    }

    plat::GlRenderer& renderer() { return platform->renderer(); }
    const plat::RenderStats& stats() { return renderer().stats(); }

    // Draws the scene and reads it back.
    void draw() {
        platform->renderScene();
        int w = 0, h = 0;
        ASSERT_TRUE(platform->captureRgba(pixels, w, h));
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
    }
    Rgb at(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * kW + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
};

// A texture of one premultiplied ARGB colour.
inline plat::TexturePtr solidTexture(int w, int h, uint32_t argb, bool mipmaps = true) {
    return plat::makeTexture(std::make_shared<plat::Bitmap>(w, h, argb), mipmaps);
}

// Left half one colour, right half another.
inline plat::TexturePtr splitTexture(int w, int h, uint32_t left, uint32_t right) {
    auto bm = std::make_shared<plat::Bitmap>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm->at(x, y) = x < w / 2 ? left : right;
    return plat::makeTexture(bm);
}

inline plat::SubTexture whole(const plat::TexturePtr& t) {
    return {t, 0, 0, double(t->width), double(t->height)};
}

inline plat::ImagePtr imageAt(const plat::TexturePtr& t, double x, double y, double scale = 1) {
    auto img = std::make_shared<plat::Image>(whole(t));
    img->x = x;
    img->y = y;
    img->setScale(scale);
    return img;
}

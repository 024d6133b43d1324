// The installed icons against the logo drawn at each icon's size. The reference is drawn here
// another way than the icon tool draws: at four times the size, the snake and the background each
// in one piece, then averaged down to the icon's pixels. A seam (the snake drawn in parts that do
// not meet), a glow cut short, or a letter of the word left in shows as pixels that differ.
#include "platform/cairo/cairo_canvas.h"
#include "tools/icons/snake_logo.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
    int n = 0;
    std::vector<Rgba> px;
    const Rgba& at(int x, int y) const { return px[size_t(y) * size_t(n) + size_t(x)]; }
};

bool readPng(const std::string& path, Picture& p) {
    int w = 0, h = 0, comp = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &comp, 4);
    if (!data || w != h) {
        if (data) stbi_image_free(data);
        return false;
    }
    p.n = w;
    p.px.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = {data[i * 4], data[i * 4 + 1], data[i * 4 + 2], data[i * 4 + 3]};
    stbi_image_free(data);
    return true;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The logo's snake over the background on a tile of n pixels, drawn at 4 n and averaged down.
Picture reference(plat::CanvasFactory& f, const plat::Clip& snake, const plat::Clip& bg, int n) {
    constexpr int k = 4;
    auto canvas = f.makeCanvas(n * k, n * k);
    canvas->drawClip(bg, icons::backgroundMatrix(bg, n * k), true);
    canvas->drawClip(snake, icons::snakeMatrix(n * k), true);
    const plat::Bitmap big = canvas->toBitmap();
    Picture p;
    p.n = n;
    p.px.resize(size_t(n) * size_t(n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int sum[4] = {};
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    const uint32_t v = big.at(x * k + dx, y * k + dy);
                    for (int c = 0; c < 4; ++c) sum[c] += int((v >> (24 - 8 * c)) & 0xFF);
                }
            // The tile is opaque throughout: premultiplied is straight.
            p.px[size_t(y) * size_t(n) + size_t(x)] = {(sum[1] + 8) / 16, (sum[2] + 8) / 16,
                                                       (sum[3] + 8) / 16, (sum[0] + 8) / 16};
        }
    return p;
}

// The picture blurred by one pixel (a 3 x 3 box), so that edges the rasteriser smooths a little
// differently at each size do not count, while a seam, a missing glow or a letter do.
Picture blurred(const Picture& p) {
    Picture b = p;
    for (int y = 1; y + 1 < p.n; ++y)
        for (int x = 1; x + 1 < p.n; ++x) {
            Rgba s;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const Rgba& q = p.at(x + dx, y + dy);
                    s.r += q.r, s.g += q.g, s.b += q.b, s.a += q.a;
                }
            b.px[size_t(y) * size_t(p.n) + size_t(x)] = {s.r / 9, s.g / 9, s.b / 9, s.a / 9};
        }
    return b;
}

// Where the icons are: the build's, or an installed icon theme's folder (QS_ICON_THEME=
// PREFIX/share/icons/hicolor) as the install test gives it.
std::string iconPath(int n) {
    const char* theme = std::getenv("QS_ICON_THEME");
    if (theme && *theme)
        return std::string(theme) + "/" + std::to_string(n) + "x" + std::to_string(n) +
               "/apps/com.quorlsnake.game.png";
    return QS_ICON_DIR "/icon-" + std::to_string(n) + ".png";
}

TEST(InstalledIcons, EachIsTheLogosSnakeDrawnAtItsSizeWithNoSeamAndNoLetter) {
    auto f = plat::makeCairoCanvasFactory();
    const std::string snakeSvg = icons::snakeOfLogo(slurp(QS_ASSETS "/TitleLogo.svg"));
    ASSERT_FALSE(snakeSvg.empty()) << "the logo's snake cannot be told from its letters";
    const std::string snakePath = std::string(QS_WORK_DIR) + "/icon_test_snake.svg";
    std::ofstream(snakePath, std::ios::binary) << snakeSvg;
    auto snake = f->loadClip(snakePath);
    std::remove(snakePath.c_str());
    auto bg = f->loadClip(QS_ASSETS "/BackGroundImg.svg");
    ASSERT_TRUE(snake && bg);

    for (int n : {16, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(std::to_string(n) + " px");
        Picture icon;
        ASSERT_TRUE(readPng(iconPath(n), icon)) << iconPath(n);
        ASSERT_EQ(icon.n, n);
        EXPECT_LT(icon.at(0, 0).a, 16) << "the corners are rounded off";
        EXPECT_LT(icon.at(n - 1, n - 1).a, 16);
        const Picture got3 = blurred(icon), want3 = blurred(reference(*f, *snake, *bg, n));
        int opaque = 0, differing = 0, worst = 0, letters = 0;
        for (int y = 1; y + 1 < n; ++y)
            for (int x = 1; x + 1 < n; ++x) {
                if (got3.at(x, y).a < 255) continue; // near the rounded corners' edge
                ++opaque;
                const Rgba& got = got3.at(x, y);
                const Rgba& w = want3.at(x, y);
                const int d = std::max({std::abs(got.r - w.r), std::abs(got.g - w.g), std::abs(got.b - w.b)});
                worst = std::max(worst, d);
                differing += d > 24;
                // The word's letters glow blue and green; nothing of the snake or the floor does.
                letters += (got.b > got.r + 60 && got.b > 120) || (got.g > got.r + 60 && got.g > 120);
            }
        EXPECT_GT(opaque, n * n / 2) << "most of the tile is compared";
        EXPECT_LE(differing, opaque / 200)
            << differing << " of " << opaque << " differ, the worst by " << worst;
        EXPECT_EQ(letters, 0) << "pixels in the letters' colours";
    }
}

} // namespace

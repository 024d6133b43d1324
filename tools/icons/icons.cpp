// qs_icons ASSETDIR OUTDIR: the program's icons, drawn from the game's own art: the snake that
// forms the logo's "S", on a rounded tile of the menu's background. Writes OUTDIR/icon-N.png for
// each size the desktop asks for (16 to 512 pixels).
#include "platform/cairo/cairo_canvas.h"
#include "platform/png_file.h"
#include "tools/icons/snake_logo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool drawIcon(plat::CanvasFactory& f, const plat::Clip& snake, const plat::Clip& bg, int n,
              const std::string& path) {
    auto canvas = f.makeCanvas(n, n);
    // The background fills the tile; the snake is drawn over it in one piece, so its glow and
    // outline run on unbroken (drawn in parts, each cut to a rectangle, the parts met in a seam).
    canvas->drawClip(bg, icons::backgroundMatrix(bg, n), true);
    canvas->drawClip(snake, icons::snakeMatrix(n), true);
    // Rounded corners: the tile's outside becomes transparent, its edge anti-aliased.
    plat::Bitmap b = canvas->toBitmap();
    const double r = n * icons::kCornerRadius;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double cx = std::clamp(px, r, n - r), cy = std::clamp(py, r, n - r);
            const double d = std::hypot(px - cx, py - cy);
            const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
            if (cover >= 1) continue;
            uint32_t& p = b.at(x, y);
            auto scaled = [&](int shift) {
                return uint32_t(std::lround(((p >> shift) & 0xFF) * cover)) << shift;
            };
            p = scaled(24) | scaled(16) | scaled(8) | scaled(0); // premultiplied: every channel
        }
    return plat::writeBitmapPng(path, b);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qs_icons ASSETDIR OUTDIR\n");
        return 2;
    }
    const std::string assets = argv[1], out = argv[2];
    auto f = plat::makeCairoCanvasFactory();
    std::ifstream in(assets + "/TitleLogo.svg", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string snakeSvg = icons::snakeOfLogo(text.str());
    if (snakeSvg.empty()) {
        std::fprintf(stderr, "qs_icons: the snake cannot be told from the letters in %s/TitleLogo.svg\n",
                     assets.c_str());
        return 1;
    }
    // The clip is read from a file: written beside the icons, and gone once it is read.
    const std::string snakePath = out + "/.snake.svg";
    std::ofstream(snakePath, std::ios::binary) << snakeSvg;
    auto snake = f->loadClip(snakePath);
    std::remove(snakePath.c_str());
    auto bg = f->loadClip(assets + "/BackGroundImg.svg");
    if (!snake || !bg) {
        std::fprintf(stderr, "qs_icons: cannot read the art in %s\n", assets.c_str());
        return 1;
    }
    for (int n : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string path = out + "/icon-" + std::to_string(n) + ".png";
        if (!drawIcon(*f, *snake, *bg, n, path)) {
            std::fprintf(stderr, "qs_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

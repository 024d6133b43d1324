// qs_icons ASSETDIR OUTDIR: the program's icons, drawn from the game's own art: the snake that
// forms the logo's "S", on a rounded tile of the menu's background. Writes OUTDIR/icon-N.png for
// each size the desktop asks for (16 to 512 pixels).
#include "platform/cairo/cairo_canvas.h"
#include "platform/png_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The logo's snake "S" with its head, in the logo's own units (TitleLogo.svg is 1040 x 276): the
// square the icon shows, and the two rectangles that hold the S and its head without the
// neighbouring letters.
constexpr double kSnakeX = 470, kSnakeY = 6, kSnakeSize = 206;
constexpr plat::Rect kBody{474, 0, 126, 276}, kHead{600, 0, 76, 68};

bool drawIcon(plat::CanvasFactory& f, const plat::Clip& logo, const plat::Clip& bg, int n,
              const std::string& path) {
    auto canvas = f.makeCanvas(n, n);
    // The background fills the tile.
    const double bs = n / std::min(bg.width(), bg.height()) * 1.6;
    canvas->drawClip(bg,
                     plat::Matrix::scale(bs, bs).then(
                         plat::Matrix::translate(-0.3 * bg.width() * bs, -0.3 * bg.height() * bs)),
                     true);
    // The snake, a little inset so its glow stays on the tile.
    const double inset = n * 0.04;
    const double s = (n - 2 * inset) / kSnakeSize;
    const plat::Matrix m = plat::Matrix::translate(-kSnakeX, -kSnakeY)
                               .then(plat::Matrix::scale(s, s))
                               .then(plat::Matrix::translate(inset, inset));
    for (const plat::Rect& part : {kBody, kHead}) {
        const plat::Rect to{m.a * part.x + m.tx, m.d * part.y + m.ty, m.a * part.width, m.d * part.height};
        canvas->drawClip(logo, m, true, &to);
    }
    // Rounded corners: the tile's outside becomes transparent, its edge anti-aliased.
    plat::Bitmap b = canvas->toBitmap();
    const double r = n * 0.18;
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
    auto logo = f->loadClip(assets + "/TitleLogo.svg");
    auto bg = f->loadClip(assets + "/BackGroundImg.svg");
    if (!logo || !bg) {
        std::fprintf(stderr, "qs_icons: cannot read the art in %s\n", assets.c_str());
        return 1;
    }
    for (int n : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string path = out + "/icon-" + std::to_string(n) + ".png";
        if (!drawIcon(*f, *logo, *bg, n, path)) {
            std::fprintf(stderr, "qs_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// The icons' art, shared by the icon tool and its test: the title logo's snake "S" alone, and
// where it and the menu's background sit on an icon's tile of n pixels.
#pragma once

#include "platform/canvas.h"

#include <algorithm>
#include <string>

namespace icons {

// The square of the logo (TitleLogo.svg is 1040 x 276 units) that the icon shows: the S with
// its head and tongue.
constexpr double kSnakeX = 470, kSnakeY = 6, kSnakeSize = 206;
constexpr double kInset = 0.04;        // the snake's margin, a share of the side: its glow stays on the tile
constexpr double kCornerRadius = 0.18; // the tile's rounded corners, a share of the side

// The logo's document with its snake alone, drawn whole. Every layer of the letters (glow,
// outline, fill, gloss) is a path that starts at the first point of "QUORL" (116.5, 65) or of
// "NAKE" (618.5, 165); those and the floor shadow go, and the glow's filter area, sized for the
// whole word, is widened to hold the S's own glow. Empty when the logo has none of these parts
// (the art was drawn anew: this must be looked at again).
inline std::string snakeOfLogo(const std::string& svg) {
    std::string out;
    out.reserve(svg.size());
    int letters = 0;
    size_t at = 0;
    while (at < svg.size()) {
        const size_t open = svg.find('<', at);
        if (open == std::string::npos) {
            out.append(svg, at, std::string::npos);
            break;
        }
        out.append(svg, at, open - at);
        const size_t close = svg.find('>', open);
        if (close == std::string::npos) return {};
        const std::string element = svg.substr(open, close + 1 - open);
        const bool letter =
            element.rfind("<path", 0) == 0 && (element.find(" d=\"M116.5 65") != std::string::npos ||
                                               element.find(" d=\"M618.5 165") != std::string::npos);
        const bool shadow =
            element.rfind("<ellipse", 0) == 0 && element.find("url(#shadow)") != std::string::npos;
        if (letter) ++letters;
        if (!letter && !shadow) out += element;
        at = close + 1;
    }
    const std::string wordGlow = R"(x="-10%" y="-30%" width="120%" height="160%")";
    const size_t glow = out.find(wordGlow);
    if (letters == 0 || glow == std::string::npos) return {};
    out.replace(glow, wordGlow.size(), R"(x="-40%" y="-40%" width="180%" height="180%")");
    return out;
}

// The logo's units to a tile of n pixels: the snake's square, inset on every side.
inline plat::Matrix snakeMatrix(double n) {
    const double inset = n * kInset;
    const double s = (n - 2 * inset) / kSnakeSize;
    return plat::Matrix::translate(-kSnakeX, -kSnakeY)
        .then(plat::Matrix::scale(s, s))
        .then(plat::Matrix::translate(inset, inset));
}

// The background's units to a tile of n pixels: a part of its floor pattern, filling the tile.
inline plat::Matrix backgroundMatrix(const plat::Clip& bg, double n) {
    const double bs = n / std::min(bg.width(), bg.height()) * 1.6;
    return plat::Matrix::scale(bs, bs).then(
        plat::Matrix::translate(-0.3 * bg.width() * bs, -0.3 * bg.height() * bs));
}

} // namespace icons

// A started game on the headless platform and a reader of the quad batches the drawing fills:
// every quad is named after the picture it shows (found by its texture coordinates), so tests
// can say "the 5th body disc has shade 4" or "this batch reads Score: 10".
#pragma once

#include "support/game_world.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Drawn {
    std::string what;      // "body c s", "shadow", "eye", "border", "glow c", "pellet c", "glyph X", "?"
    double cx = 0, cy = 0; // centre of the quad
    double x0 = 0, y0 = 0; // its first (top-left before rotation) corner
    double w = 0;          // length of its top edge
    double rot = 0;        // direction of its top edge, radians
    double alpha = 0;      // 0..1 from the colour byte
    uint32_t rgb = 0;      // premultiplied colour bytes r, g, b as 0xRRGGBB
};

struct DrawGame : GameWorld {
    std::map<std::pair<float, float>, std::string> names;

    void SetUp() override {
        GameWorld::SetUp();
        auto key = [](const plat::SubTexture& t) {
            const double iw = 1.0 / t.texture->width, ih = 1.0 / t.texture->height;
            return std::make_pair(float(t.x * iw), float(t.y * ih));
        };
        auto name = [&](const plat::ImagePtr& ii, const std::string& n) {
            if (ii && ii->tex.texture) names[key(ii->tex)] = n;
        };
        for (size_t k = 0; k < c->kmc_iis.size(); ++k) {
            for (size_t s = 0; s < 7; ++s)
                name(c->kmc_iis[k][s], "body " + std::to_string(k) + " " + std::to_string(s));
            name(c->kmc_add_iis[k], "glow " + std::to_string(k));
            for (auto& p : c->per_color_imgs[k].imgs) name(p, "pellet " + std::to_string(k));
        }
        name(c->ksmc_ii, "shadow");
        name(c->eye_ii, "eye");
        name(c->border_ii, "border");
        for (size_t ch = 0; ch < c->chars.size(); ++ch)
            if (c->chars[ch] && c->chars[ch]->t)
                names[key(c->chars[ch]->t->texture)] = "glyph " + std::string(1, char(ch));
    }

    std::vector<Drawn> read(const plat::QuadBatch& b) const {
        std::vector<Drawn> out;
        for (size_t q = 0; q + 3 < b.vertices.size(); q += 4) {
            const plat::Vertex* v = &b.vertices[q];
            Drawn d;
            auto it = names.find({v[0].u, v[0].v});
            d.what = it == names.end() ? "?" : it->second;
            d.cx = (v[0].x + v[1].x + v[2].x + v[3].x) / 4.0;
            d.cy = (v[0].y + v[1].y + v[2].y + v[3].y) / 4.0;
            d.x0 = v[0].x;
            d.y0 = v[0].y;
            d.w = std::hypot(v[1].x - v[0].x, v[1].y - v[0].y);
            d.rot = std::atan2(v[1].y - v[0].y, v[1].x - v[0].x);
            d.alpha = double(v[0].rgba >> 24) / 255.0;
            d.rgb = ((v[0].rgba & 0xFF) << 16) | (v[0].rgba & 0xFF00) | ((v[0].rgba >> 16) & 0xFF);
            out.push_back(d);
        }
        return out;
    }

    // Only the quads whose name starts with `prefix`, in drawing order.
    std::vector<Drawn> only(const plat::QuadBatch& b, const std::string& prefix) const {
        std::vector<Drawn> out;
        for (Drawn& d : read(b))
            if (d.what.rfind(prefix, 0) == 0) out.push_back(d);
        return out;
    }

    // The text a batch shows: its glyphs in order (each glyph is drawn twice).
    std::string text(const plat::QuadBatch& b) const {
        std::string s;
        const std::vector<Drawn> g = only(b, "glyph ");
        for (size_t i = 0; i < g.size(); i += 2) s += g[i].what.substr(6);
        return s;
    }

    // A game with its first drawing done; the player's snake faded in and seen from above.
    MyVonk& startDrawn() {
        MyVonk& s = startGame();
        s.alive_amt = 1;
        c->redraw();
        return s;
    }

    // A snake whose body runs straight from (hx, hy) backwards along `heading`, fully faded in.
    MyVonk& bodyAt(int32_t id, int n, double hx, double hy, double heading) {
        MyVonk& s = addSnake(id, n, hx, hy, heading);
        s.alive_amt = 1;
        return s;
    }
};

// Drawing the world each frame: zoom and camera, floor scroll, the view rectangles, the food
// sector batches, the snakes (labels, shadows, bodies along their curves, glow, death blink,
// eyes) and the band at the arena's edge. Nothing here allocates once the batches and the
// segment pool have reached their largest size.
#include "render/render.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = WorldState::pi2 / 2;

inline bool inRect(double x, double y, double x1, double y1, double x2, double y2) {
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Adds a shared image's picture at a place, with its own pivot, turned by the angle whose
// cosine and sine are given.
inline void put(plat::QuadBatch& b, const plat::Image& ii, double x, double y, double scale, double cosR,
                double sinR, uint32_t colour, double alpha) {
    b.addQuadTurned(ii.tex, x, y, scale, scale, cosR, sinR, ii.pivotX, ii.pivotY, colour, alpha);
}

} // namespace

void Render::redraw() {
    moveCamera();              // 1. zoom, camera, floor, rectangles and the sectors of food in view
    drawArrows();              // 2. steering arrows
    refillFoodCells();         // 3. sector batches that lost a pellet
    if (!drawSnakes()) return; // 4-7. the snakes and the arena's edge
    drawScoreLine();           // 8. the heads-up line
    hideUnderMenu();           // 9. nothing drawn under the menu's opaque backdrop
}

void Render::moveCamera() {
    view_shown = false;
    // 1. Zoom, camera, floor, rectangles and the sectors of food in view.
    const MyVonk* followed = snake_pool.get(camera_follow); // online, after a death: the killer
    if (!followed) followed = snake;
    if (followed) {
        const MyVonk& me = *followed;
        dgsc = 0.35 + 0.35 / std::max(1.0, (me.sct + 16) / 36.0);
        if (gsc != dgsc) {
            if (gsc > 1)
                gsc = dgsc; // the first drawing after a reset takes the zoom at once
            else if (gsc < dgsc)
                gsc = std::min(gsc + 0.0002, dgsc);
            else
                gsc = std::max(gsc - 0.0002, dgsc);
            grsz();
        }
        lvx = view_xx;
        lvy = view_yy;
        view_xx = me.xx;
        view_yy = me.yy;
        // Watching the killer through the menu, the camera slides as the menu comes in until the
        // killer runs left of the menu's buttons and under the stored boards instead of under them.
        if (online_watching && login_layer && login_layer->visible && gsc > 0) {
            view_xx += kWatchShiftX / gsc * login_layer->alpha;
            view_yy -= kWatchShiftY / gsc * login_layer->alpha;
        }
        if (choosing_skin) {
            // The demonstration snake swims right of centre at (almost) full size.
            view_xx -= 104;
            gsc = dgsc = 1;
        }
        if (game_layer) {
            game_layer->x = -view_xx;
            game_layer->y = -view_yy;
        }
        // The floor moves with the world but never strays more than half a tile.
        bgx -= view_xx - lvx;
        bgy -= view_yy - lvy;
        if (bgx > bgw2)
            bgx -= bgw;
        else if (bgx < -bgw2)
            bgx += bgw;
        if (bgy > bgh2)
            bgy -= bgh;
        else if (bgy < -bgh2)
            bgy += bgh;
        if (bg_layer) {
            bg_layer->x = bgx;
            bg_layer->y = bgy;
        }
        view_ang = std::atan2(view_yy - grd, view_xx - grd);
        view_dist = std::hypot(view_xx - grd, view_yy - grd);

        const double hx = mww2 / gsc, hy = mhh2 / gsc;
        bpx1 = view_xx - (hx + 84), bpy1 = view_yy - (hy + 84);
        bpx2 = view_xx + hx + 84, bpy2 = view_yy + hy + 84;
        shown_view = {view_xx, view_yy, hx, hy};
        view_shown = true;
        // The food cells in view: the box the world keeps food in view by (World::viewPlayer).
        const double fx1 = view_xx - (hx + 24), fy1 = view_yy - (hy + 24);
        const double fx2 = view_xx + hx + 24, fy2 = view_yy + hy + 24;

        for (auto& bp : food_batches) {
            MyVonktems& b = *bp;
            if (!b.used) continue;
            const bool overlaps = b.xx2 >= fx1 && b.yy2 >= fy1 && b.xx <= fx2 && b.yy <= fy2;
            if (overlaps && !b.shown) {
                b.shown = true;
                if (b.batch) b.batch->visible = true;
            } else if (!overlaps && b.shown) {
                b.shown = false;
                if (b.batch) b.batch->visible = false;
            }
        }
    }
}

void Render::refillFoodCells() {
    // 3. Sector batches that lost a pellet are filled again from the pellets still filed in them.
    for (auto& bp : food_batches) {
        if (!bp->regenerating) continue;
        if (bp->batch) bp->batch->reset();
        any_regenerating = true;
    }
    if (any_regenerating) {
        for (int32_t i = foods_cm1; i >= 0; --i) {
            const Mydtem& f = *foods[size_t(i)];
            MyVonktems* b = f.food_batch;
            if (f.fr != 1 || f.eaten || !b || !b->regenerating || !b->batch) continue;
            addFoodImage(*b->batch, f, f.rx - b->xx, f.ry - b->yy, 1, pelletScale(f));
        }
        for (auto& bp : food_batches) {
            MyVonktems& b = *bp;
            b.regenerating = false;
            if (b.used && b.count == 0) {
                b.used = false;
                b.shown = false;
                if (b.batch) b.batch->visible = false;
            }
        }
        any_regenerating = false;
    }
}

bool Render::drawSnakes() {
    const bool online = DummyMultiplayer;

    // 4. The snakes: bodies, glows, eyes and name labels.
    if (!snake_batch || !snake_add_batch) return false;
    plat::QuadBatch& sb = *snake_batch;
    plat::QuadBatch& ab = *snake_add_batch;
    sb.reset();
    ab.reset();

    // 5. In view and name labels (labels lie under every body).
    for (size_t i = snakes.size(); i-- > 0;) {
        MyVonk& s = *snakes[i];
        bool in = false;
        for (size_t j = s.pts.size(); j-- > 0;) {
            const MyvonkDari& p = *s.pts[j];
            if (inRect(p.xx + p.fx, p.yy + p.fy, bpx1, bpy1, bpx2, bpy2)) {
                in = true;
                break;
            }
        }
        s.iiv = in;
        if (s.na > 0 && online && !s.nick.empty()) {
            const double lx = s.xx, ly = s.yy + 30 + 13 * s.sc;
            if (inRect(lx, ly, bpx1 - 100, bpy1, bpx2 + 100, bpy2))
                drawText(s.nick, sb, lx, ly, 16, uint32_t(s.cs) & 0xFFFFFF, 0.8 * s.na * (1 - s.dead_amt), 1);
        }
    }

    // 6. Bodies, oldest snake first so the newest lies on top.
    const bool tablesReady = at2lt.size() == 65536 && dist16t.size() == 65536 && angx.size() == 65536;
    for (size_t i = snakes.size(); i-- > 0;) {
        MyVonk& s = *snakes[i];
        if (!s.iiv || !tablesReady) continue;
        drawSnakeBody(s);
    }

    // 7. The band beyond the arena's edge, when the camera is near it.
    if (std::fabs(grd - view_dist) < 4000 && border_ii) {
        for (int j = -2000; j <= 2000; j += 100) {
            const double a = view_ang + j / grd, ca = std::cos(a), sa = std::sin(a);
            put(sb, *border_ii, grd + ca * grd98, grd + sa * grd98, 20, ca, sa, 0xFFFFFF, 1);
        }
    }
    return true;
}

void Render::hideUnderMenu() {
    // 9. Under the menu's opaque backdrop, spread over the whole screen, the world and the
    // heads-up display cannot be seen: the world goes on moving, but neither is drawn until the
    // menu starts to fade.
    if (gameholder_layer) {
        const bool covered = login_layer && login_layer->visible && login_layer->alpha >= 1 &&
                             login_layer->scaleX >= 1 && login_layer->scaleY >= 1 && lbg_ii &&
                             lbg_ii->visible && lbg_ii->alpha >= 1 &&
                             lbg_ii->blend == plat::BlendMode::Normal;
        gameholder_layer->visible = !covered;
        // (Its opacity: the skin chooser shows and hides it.)
        if (stats_layer) stats_layer->alpha = covered ? 0 : 1;
        // Watching the room after an online death, the world shows through the menu and the
        // heads-up display (controls, score line, top list) fades out as the menu fades in.
        if (online_watching && stats_layer && login_layer && login_layer->visible)
            stats_layer->alpha = 1 - login_layer->alpha;
    }
}

void Render::drawSnakeBody(MyVonk& s) {
    const int32_t count = placeSegments(s);
    const double life = s.alive_amt * (1 - s.dead_amt);
    const double a = life * life; // the fades
    drawSegments(s, count, a);
    drawEyes(s, a);
}

int32_t Render::placeSegments(MyVonk& s) {
    const double bx1 = bpx1, by1 = bpy1, bx2 = bpx2, by2 = bpy2;

    sgp = 0;
    auto drop = [&](double x, double y, double a) {
        if (sgp == sgc) {
            segs.emplace_back();
            ++sgc;
        }
        MyVonkIllu& g = segs[size_t(sgp++)];
        g.x = x;
        g.y = y;
        g.ang = a;
        g.iiv = inRect(x, y, bx1, by1, bx2, by2);
    };
    // Heading of a short step from the tables, of a long one exactly.
    auto heading = [&](double dx, double dy) {
        if (dx >= -15 && dx < 15 && dy >= -15 && dy < 15)
            return at2lt[size_t(toInt32(dy * 8 + 128)) * 256 + size_t(toInt32(dx * 8 + 128))];
        if (dx >= -127 && dx < 127 && dy >= -127 && dy < 127)
            return at2lt[size_t(toInt32(dy + 128)) * 256 + size_t(toInt32(dx + 128))];
        return std::atan2(dy, dx);
    };

    // Segment 0: the head.
    drop(s.xx, s.yy, s.ang);

    // The segment spacing eases towards its target a little every drawing.
    if (s.sep < s.wsep)
        s.sep = std::min(s.sep + 0.003, s.wsep);
    else if (s.sep > s.wsep)
        s.sep = std::max(s.sep - 0.003, s.wsep);
    // A spacing below one unit would only pile up segments; the rule never makes one.
    const double p = s.sep >= 1 ? s.sep : 1;

    // Segments along the chain of curves through the body points, sampled at a phase that slides
    // with the head, so the body glides instead of jumping from point to point.
    constexpr double km = 0.25;
    const double L = s.chl + s.fchl;
    double m = std::fmod(L, km);
    if (m < 0) m += km;
    const double n = km - m;
    double rl = s.cfl + 1 - km * std::ceil(L / km);
    double px = s.xx, py = s.yy; // cursor
    double ax = s.xx, ay = s.yy; // start of the piece
    double cx = s.xx, cy = s.yy; // control point: the point before this one (the head first)
    double r = 0;                // length walked since the last segment
    double ldx = 0, ldy = 0;     // last step
    bool ended = false;
    for (size_t jj = s.pts.size(); jj-- > 0 && rl > -km && !ended;) {
        const MyvonkDari& bp = *s.pts[jj];
        const double qx = bp.xx + bp.fx, qy = bp.yy + bp.fy;
        const double ex = (qx + cx) / 2, ey = (qy + cy) / 2;
        for (int k = 0; k < 4; ++k) {
            const double t = n + k * km, u = 1 - t;
            double sx = u * u * ax + 2 * u * t * cx + t * t * ex;
            double sy = u * u * ay + 2 * u * t * cy + t * t * ey;
            if (rl < 0) {
                const double keep = 1 + rl / km;
                sx = px + (sx - px) * keep;
                sy = py + (sy - py) * keep;
            }
            const double dx = sx - px, dy = sy - py;
            const double adx = std::fabs(dx), ady = std::fabs(dy);
            const double d = adx < 15 && ady < 15
                                 ? dist16t[size_t(toInt32(ady * 16)) * 256 + size_t(toInt32(adx * 16))]
                                 : std::sqrt(dx * dx + dy * dy);
            if (r + d < p) {
                r += d;
            } else {
                const double a = heading(dx, dy);
                double at = p - r;
                for (; at <= d; at += p) drop(px + dx * at / d, py + dy * at / d, a);
                r = d - (at - p);
            }
            ldx = dx;
            ldy = dy;
            px = sx;
            py = sy;
            if (rl < 1) {
                rl -= km;
                if (rl <= -km) {
                    ended = true;
                    break;
                }
            }
        }
        if (!ended && rl >= 1) rl -= 1;
        ax = ex, ay = ey;
        cx = qx, cy = qy;
    }
    drop(px, py, heading(ldx, ldy)); // the tail end
    return sgp;
}

void Render::drawSegments(const MyVonk& s, int32_t count, double a) {
    plat::QuadBatch& sb = *snake_batch;
    plat::QuadBatch& ab = *snake_add_batch;
    // Turns of the pictures come from the direction tables.
    auto cosOf = [&](double a) { return angx[size_t(angleIndex(a, pm2))]; };
    auto sinOf = [&](double a) { return angy[size_t(angleIndex(a, pm2))]; };

    const double scale = 29 * s.sc / 64;

    // Opacities: the boost lightens the shadows while the glow shows.
    const double life = s.alive_amt * (1 - s.dead_amt);
    const bool boosting = s.tsp > s.fsp;
    double b = 0, shadow = a;
    if (boosting) {
        b = life * std::clamp((s.tsp - s.ssp) / (s.msp - s.ssp), 0.0, 1.0);
        if (std::isnan(b)) b = 0;
        shadow = a * (1 - b);
    }
    const double swell = std::isfinite(s.swell) ? s.swell : 0;
    auto segScale = [&](int32_t j) { return j < 4 ? scale * (1 + (4 - j) * swell) : scale; };
    const int32_t rbl = s.rbl > 0 && int32_t(s.rbcs.size()) >= s.rbl ? s.rbl : 0;
    auto colourAt = [&](int32_t j) {
        const int32_t c = rbl ? s.rbcs[size_t(j % rbl)] : s.cv;
        return c >= 0 && c < int32_t(kmc_iis.size()) ? c : 0;
    };

    // Shadows under the head.
    if (ksmc_ii) {
        for (int32_t j = std::min<int32_t>(8, count - 1); j >= 0; --j) {
            const MyVonkIllu& g = segs[size_t(j)];
            if (g.iiv) put(sb, *ksmc_ii, g.x, g.y, segScale(j), 1, 0, 0xFFFFFF, shadow * 0.4 * (1 - j / 9.0));
        }
    }

    // Bodies from the tail to the head, each on the shadows of the two segments ahead of it.
    if (!kmc_iis.empty()) {
        for (int32_t j = count - 1; j >= 0; --j) {
            if (j >= 2 && ksmc_ii) {
                const int32_t k = j - 2;
                const MyVonkIllu& g = segs[size_t(k)];
                if (g.iiv)
                    put(sb, *ksmc_ii, g.x, g.y, segScale(k), 1, 0, 0xFFFFFF,
                        k < 9 ? shadow * 0.4 * (k / 9.0) : shadow * 0.4);
            }
            const MyVonkIllu& g = segs[size_t(j)];
            if (!g.iiv) continue;
            int32_t shade = j % 12;
            if (shade >= 6) shade = 11 - shade;
            const plat::ImagePtr& ii = kmc_iis[size_t(colourAt(j))][size_t(shade)];
            if (ii) put(sb, *ii, g.x, g.y, segScale(j), cosOf(g.ang), sinOf(g.ang), 0xFFFFFF, a);
        }
    }

    // Boost glow, pulsing along the body.
    if (boosting && !kmc_add_iis.empty()) {
        for (int32_t j = count - 1; j >= 0; --j) {
            const MyVonkIllu& g = segs[size_t(j)];
            if (j % 3 != 0 || !g.iiv) continue;
            const plat::ImagePtr& ii = kmc_add_iis[size_t(colourAt(j))];
            if (ii)
                put(ab, *ii, g.x, g.y, 1.5 * segScale(j), cosOf(g.ang), sinOf(g.ang), 0xFFFFFF,
                    a * b * (0.5 + 0.5 * std::cos(j / 4.0 - s.sfr)));
        }
    }

    // Death blink.
    if (s.dead && !kmc_add_iis.empty()) {
        const double da = s.dead_amt;
        const double f = (0.3 + 0.3 * std::fabs(std::sin(5 * kPi * da))) * std::sin(kPi * da);
        const int32_t cv = s.cv >= 0 && s.cv < int32_t(kmc_add_iis.size()) ? s.cv : 0;
        if (const plat::ImagePtr& ii = kmc_add_iis[size_t(cv)]) {
            for (int32_t j = count - 1; j >= 0; --j) {
                const MyVonkIllu& g = segs[size_t(j)];
                if (j % 3 != 0 || !g.iiv) continue;
                put(ab, *ii, g.x, g.y, segScale(j), cosOf(g.ang), sinOf(g.ang), 0xFFFFFF,
                    f * (0.6 + 0.4 * std::cos(j / 4.0 - 15 * da)));
            }
        }
    }
}

void Render::drawEyes(const MyVonk& s, double a) {
    plat::QuadBatch& sb = *snake_batch;
    // Eyes: two whites, then two pupils looking towards the eye direction.
    if (eye_ii && eye_ii->tex.width > 0) {
        const plat::Image& eye = *eye_ii;
        const double e = s.ehang, sc = s.sc;
        const size_t fi = size_t(angleIndex(e, pm2)), li = size_t(angleIndex(e - pih, pm2)),
                     ri = size_t(angleIndex(e + pih, pm2));
        const double fx = angx[fi], fy = angy[fi], lx = angx[li], ly = angy[li], rx = angx[ri], ry = angy[ri];
        const double white = 12 * sc / eye.tex.width, pupil = 7 * sc / eye.tex.width;
        const uint32_t ec = uint32_t(s.ec) & 0xFFFFFF, pc = uint32_t(s.ppc) & 0xFFFFFF;
        const double f6 = 6 * sc, side = 6 * sc + 0.5;
        put(sb, eye, s.xx + fx * f6 + lx * side, s.yy + fy * f6 + ly * side, white, 1, 0, ec, 0.75 * a);
        put(sb, eye, s.xx + fx * f6 + rx * side, s.yy + fy * f6 + ry * side, white, 1, 0, ec, 0.75 * a);
        const double ox = s.xx + fx * (f6 + 0.5) + s.rex * sc, oy = s.yy + fy * (f6 + 0.5) + s.rey * sc;
        put(sb, eye, ox + lx * f6, oy + ly * f6, pupil, 1, 0, pc, s.ppa * a);
        put(sb, eye, ox + rx * f6, oy + ry * f6, pupil, 1, 0, pc, s.ppa * a);
    }
}

void Render::grsz() {
    if (gameholder_layer) gameholder_layer->scaleX = gameholder_layer->scaleY = gsc;
}

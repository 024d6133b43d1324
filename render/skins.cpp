// Skin colours and patterns, the per-colour body, glow and pellet pictures, and setSkin.
#include "render/render.h"

#include <algorithm>
#include <cmath>

namespace {

// Splits packed colours into channel tables, lists the colour index of successive body segments
// for each skin code, and turns both into textures and a snake's look. The channel tables must be
// built before the pictures, whose shading reads them, and the pictures before the images that
// wrap their textures. Applying a skin copies its pattern into the snake, and the body drawing
// then repeats that pattern from head to tail, using each entry to pick one row of shaded
// pictures.
constexpr uint32_t kColours[RenderState::color_count] = {
    0xFFFFFF, 0xFF9900, 0xCCFFCC, 0x00FFFF, 0xFF99CC, 0x3366FF, 0xFF6600, 0x00FF00, 0x99CC00, 0x6666FF,
    0xFFFF99, 0xFF00FF, 0x008000, 0x800000, 0x993366, 0xFFCC99, 0x339966, 0x993300, 0xFFE040, 0x00CCFF,
    0xCD00CD, 0x0000FF, 0xCCFFCC, 0x65C8E8, 0xFFFF33, 0x00CCFF, 0x00FF53, 0xD94545};

// A pattern written as runs: {colour, count} pairs.
std::vector<int32_t> runs(std::initializer_list<std::pair<int32_t, int>> rs) {
    // {{9, 5}, {1, 5}, {7, 5}} becomes fifteen entries, five segments of each colour before the
    // pattern repeats.
    std::vector<int32_t> v;
    for (auto [c, n] : rs) v.insert(v.end(), size_t(n), c);
    return v;
}

double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

} // namespace

// Colour 1, 0xFF9900, gives 255, 153 and 0. Until this has run, setSkin finds the tables empty and
// leaves the arrow colour at 0.
void Render::buildSkinColourTables() {
    rrs.assign(color_count, 0);
    ggs.assign(color_count, 0);
    bbs.assign(color_count, 0);
    for (int i = 0; i < color_count; ++i) {
        rrs[size_t(i)] = int32_t((kColours[i] >> 16) & 0xFF);
        ggs[size_t(i)] = int32_t((kColours[i] >> 8) & 0xFF);
        bbs[size_t(i)] = int32_t(kColours[i] & 0xFF);
    }
}

void Render::buildSkinPatterns() {
    rbcs_pre.assign(256, {});
    // Every code starts with a one-entry pattern, so no entry is ever empty and setSkin can read
    // the first colour without a check. Codes not overridden below keep it: 40 gives colour 4, and
    // 43 gives 7.
    for (int32_t c = 0; c < 256; ++c) rbcs_pre[size_t(c)] = {c <= 8 ? c : c % 9};
    auto& p = rbcs_pre;
    p[9] = {7, 9, 7, 9, 7, 9, 7, 9, 7, 9, 7};
    // Nine segments of colour 10 follow the eleven alternating ones, so the pattern repeats every
    // 20 segments.
    p[9].insert(p[9].end(), 9, 10);
    p[10] = runs({{9, 5}, {1, 5}, {7, 5}});
    p[11] = runs({{11, 5}, {7, 5}, {12, 5}});
    p[12] = runs({{7, 5}, {9, 5}, {13, 5}});
    p[13] = runs({{14, 5}, {9, 5}, {7, 5}});
    p[14] = runs({{9, 7}, {7, 7}});
    p[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    p[16] = runs({{15, 7}, {4, 7}});
    p[17] = runs({{9, 7}, {16, 7}});
    p[18] = runs({{7, 7}, {9, 7}});
    p[19] = {9};
    p[20] = runs({{3, 5}, {0, 5}});
    p[21] = runs({{3, 7}, {18, 6}, {20, 1}, {19, 1}, {20, 1}, {19, 1}, {20, 1}, {19, 1}, {20, 1}, {18, 6}});
    p[22] = runs({{5, 7}, {9, 7}, {13, 7}});
    p[23] = runs({{16, 7}, {18, 7}, {7, 7}});
    p[24] = runs({{23, 9}, {18, 9}});
    p[25] = runs({{21, 12}, {22, 9}});
    p[26] = {24};
    p[27] = {25};
    p[28] = runs({{18, 7}, {25, 7}, {7, 7}});
    p[29] = runs({{11, 2}, {4, 1}, {11, 4}, {4, 1}, {11, 2}});
    p[30] = {10, 10, 19, 20, 10, 10, 20, 19};
    p[31] = {10, 10};
    p[32] = {20, 20};
    p[33] = {12, 11, 11};
    p[34] = runs(
        {{7, 2}, {9, 1}, {13, 2}, {9, 1}, {16, 2}, {9, 1}, {12, 2}, {9, 1}, {7, 2}, {9, 1}, {16, 2}, {9, 1}});
    p[35] = runs({{7, 2}, {9, 2}, {6, 2}, {9, 2}});
    p[36] = runs({{16, 2}, {9, 2}, {15, 2}, {9, 2}});
    p[37] = {22};
    p[38] = {18};
    p[39] = {23};
    p[42] = runs({{2, 8}, {3, 8}, {5, 8}, {7, 8}});
}

// Defaults are written before the special cases so that a reused record keeps nothing from its
// former skin. A code outside the table is reduced to 0 to 8, the second remainder taking care of
// negatives: -1 becomes 8 and 300 becomes 3. If the patterns have not been built, that number
// itself becomes the single colour.
void Render::setSkin(MyVonk& s, int32_t code) {
    s.rcv = code;
    s.pma = 2.3;
    s.ec = 0xFFFFFF;
    s.ppa = 1;
    s.ppc = 0x000000;
    s.swell = 0;
    // `antenna` and `one_eye` (both false for every skin) have no field on the snake record yet.
    if (code == 25) s.ec = 0xFF5609;
    if (code == 27) {
        s.pma = 4;
        // The body drawing enlarges the first four segments by this factor: the head by 1 + 4 *
        // 0.06 = 1.24, falling to 1.06 at segment 3.
        s.swell = 0.06;
    }
    // Codes outside the table are brought into range by the caller; guard anyway.
    const size_t idx =
        code >= 0 && code < int32_t(rbcs_pre.size()) ? size_t(code) : size_t((code % 9 + 9) % 9);
    // Assigned in place so that a reused snake record keeps its buffer.
    if (idx < rbcs_pre.size())
        s.rbcs = rbcs_pre[idx];
    else
        s.rbcs.assign(1, int32_t(idx));
    // The body drawing takes segment numbers modulo this length, so it must change together with
    // the pattern.
    s.rbl = int32_t(s.rbcs.size());
    s.cv = s.rbcs[0];
    int32_t ac = 0;
    // A negative colour would wrap to a huge unsigned value and fail the range check below.
    const size_t cv = size_t(s.cv);
    if (cv < rrs.size()) {
        auto tint = [](int32_t ch) {
            // Mixes in a quarter of white, so even black channels stay visible: 0 becomes 64, 153
            // becomes 179 and 255 stays 255. Colour 0xFF9900 therefore gives the arrow 0xFFB340.
            const double v = std::floor(0.25 * 256 + 0.75 * ch + 0.5); // halves round up
            return int32_t(std::clamp(v, 0.0, 255.0));
        };
        ac = (tint(rrs[cv]) << 16) | (tint(ggs[cv]) << 8) | tint(bbs[cv]);
    }
    s.arrow_color = ac;
}

void Render::prepareColourPictures() {
    plat::CanvasFactory& cf = canvases();
    kmc_ts.assign(color_count, {});
    kmc_add_ts.assign(color_count, nullptr);
    per_color_imgs.assign(color_count, {});
    // The menu shows none of these: they are queued at their sizes now and drawn after the first
    // frame (step 1 of stepPictures), in the order queued.
    constexpr int kSide = 64, kPixels = kSide * kSide;
    // The disc's alpha and the brightness terms are the same for every colour and shade; made by
    // the first picture drawn.
    struct Terms {
        std::vector<uint32_t> alpha;
        std::vector<double> kBase, gold;
    };
    // Shared ownership keeps the terms alive after this method returns, until the last queued
    // drawing that holds them is gone.
    auto terms = std::make_shared<Terms>();
    // The factory is held by reference, so it must outlive the queued drawings.
    auto makeTerms = [&cf](Terms& t) {
        if (!t.alpha.empty()) return;
        t.alpha.resize(kPixels), t.kBase.resize(kPixels), t.gold.resize(kPixels);
        auto disc = cf.makeCanvas(kSide, kSide);
        disc->fillCircle(32, 32, 32, plat::Paint::solid(0xFF000000));
        const plat::Bitmap b = disc->toBitmap();
        for (int y = 0; y < kSide; ++y) {
            // Brightness falls with distance from the middle row. Segments are turned to their
            // heading, so this shades the body across its width, like a tube.
            const double k1 = std::sqrt(clamp01(1 - std::abs(y - 32) / 32.0));
            for (int x = 0; x < kSide; ++x) {
                const size_t n = size_t(y * kSide + x);
                t.alpha[n] = b.at(x, y) >> 24;
                const double dx = x - 32.0, dy = y - 32.0;
                // Averages the row term with a gentler radial one: 1 at the centre, but about 0.26
                // at the middle of the top edge, where only the radial part remains.
                t.kBase[n] = (k1 + clamp01(1 - std::sqrt(dx * dx + dy * dy) / 66)) / 2;
                // Halving the horizontal distance keeps the rim to the flanks: the blend reaches 1
                // at the top edge but only about 0.07 at the right edge, so neighbouring segments
                // don't show gold rings between them.
                const double hx = 0.5 * dx, d = std::sqrt(hx * hx + dy * dy) / 32 * 1.05, d2 = d * d;
                t.gold[n] = std::min(1.0, d2 * d2); // blend towards the gold rim (colour 24 only)
            }
        }
    };
    for (int i = 0; i < color_count; ++i) {
        const double cr = rrs[size_t(i)], cg = ggs[size_t(i)], cb = bbs[size_t(i)];
        for (int j = 0; j < 7; ++j) {
            PreparedTexturePtr t = prepareTexture(cf.makeCanvas(kSide, kSide), 0);
            t->later = [terms, makeTerms, i, j, cr, cg, cb](PreparedTexture& pt) {
                makeTerms(*terms);
                const Terms& tm = *terms;
                // Shade 0 is 1.22, shade 3 is 1 and shade 6 is 0.78. The body drawing folds
                // segment numbers into shades 0 to 5 and back.
                const double shade = 1.22 - 0.44 * j / 6;
                plat::Bitmap b(kSide, kSide);
                for (size_t n = 0; n < size_t(kPixels); ++n) {
                    const uint32_t a = tm.alpha[n];
                    if (a == 0) continue;
                    const double k = tm.kBase[n] * shade;
                    double r = cr, g = cg, bl = cb;
                    if (i == 24) {
                        const double gg = tm.gold[n];
                        // The targets may exceed 255 because brightness is applied afterwards and
                        // the result is clamped only then.
                        r += (306 - r) * gg;
                        g += (230.4 - g) * gg;
                        bl += (76.8 - bl) * gg;
                    }
                    auto ch = [&](double v) { return uint32_t(std::clamp(std::floor(v * k), 0.0, 255.0)); };
                    // Straight colour at the disc's alpha, stored premultiplied.
                    auto pm = [&](uint32_t v) { return (v * a + 127) / 255; };
                    // Premultiplying rounds to nearest and never exceeds the alpha: 200 at alpha
                    // 128 gives 100, and 255 gives 128.
                    b.pixels[n] = (a << 24) | (pm(ch(r)) << 16) | (pm(ch(g)) << 8) | pm(ch(bl));
                }
                pt.bm->writeBitmap(b);
            };
            kmc_ts[size_t(i)][size_t(j)] = t;
        }
        // Glow: the darkest shade, 16 pixels in from the corner of a 96 x 96 canvas.
        kmc_add_ts[size_t(i)] = prepareTexture(cf.makeCanvas(96, 96), 0);
        // This copies the canvas of shade 6, so it must run after that picture's own drawing,
        // which is queued earlier in the same pass.
        kmc_add_ts[size_t(i)]->later = [darkest = kmc_ts[size_t(i)][6]](PreparedTexture& pt) {
            pt.bm->drawCanvas(*darkest->bm, plat::Matrix::translate(16, 16), false);
        };
        // Pellet: one size class, diameter 23, on a 70 x 70 canvas.
        MyVonkRangudi& rg = per_color_imgs[size_t(i)];
        rg.cs = int32_t(kColours[i]);
        const int side = int(std::ceil(23 * 2 + 24));
        PreparedTexturePtr pel = prepareTexture(cf.makeCanvas(side, side), 0);
        pel->later = [side, colour = kColours[i]](PreparedTexture& pt) {
            pt.bm->fillCircle(side / 2.0, side / 2.0, 11.5, plat::Paint::solid(0xFF000000 | colour));
        };
        // These lists run in parallel: makeColourImages walks the textures and reads the half
        // sizes at the same index, so add to all of them together.
        rg.textures.push_back(pel);
        rg.fws.push_back(side);
        rg.fhs.push_back(side);
        rg.fw2s.push_back(side / 2.0);
        rg.fh2s.push_back(side / 2.0);
    }
}

// Needs prepareColourPictures first, since the texture pointers are followed unchecked. The lists
// are reset on entry, so a repeated call replaces the images instead of adding more.
void Render::makeColourImages() {
    kmc_iis.assign(size_t(color_count), {});
    kmc_add_iis.assign(size_t(color_count), nullptr);
    for (int i = 0; i < color_count; ++i) {
        for (int j = 0; j < 7; ++j) {
            auto ii = std::make_shared<plat::Image>(kmc_ts[size_t(i)][size_t(j)]->texture);
            // A central pivot lets the body drawing place a picture on its segment's position and
            // turn it without shifting it.
            ii->pivotX = ii->tex.width / 2;
            ii->pivotY = ii->tex.height / 2;
            kmc_iis[size_t(i)][size_t(j)] = ii;
        }
        auto add = std::make_shared<plat::Image>(kmc_add_ts[size_t(i)]->texture);
        add->pivotX = add->tex.width / 2;
        add->pivotY = add->tex.height / 2;
        // Additive blending makes overlapping glows brighten what lies beneath instead of covering
        // it.
        add->blend = plat::BlendMode::Add;
        kmc_add_iis[size_t(i)] = add;
        MyVonkRangudi& rg = per_color_imgs[size_t(i)];
        rg.imgs.clear();
        for (size_t k = 0; k < rg.textures.size(); ++k) {
            auto img = std::make_shared<plat::Image>(rg.textures[k]->texture);
            img->pivotX = rg.fw2s[k];
            img->pivotY = rg.fh2s[k];
            img->blend = plat::BlendMode::Add;
            rg.imgs.push_back(img);
        }
    }
}

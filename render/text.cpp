// The bitmap font: glyphs rendered once at start-up from the body font and drawn into quad
// batches, each glyph twice so that its anti-aliased edges come out more opaque.
#include "render/render.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

// Builds the glyph table, measuring now and leaving the drawing to a callback. Must run before
// makeGlyphImages, which reads the textures requested here.
void Render::prepareGlyphs() {
    plat::CanvasFactory& cf = canvases();
    plat::TextFormat f;
    f.fontFile = fontFile(*platform, "LiberationSans-Regular.ttf");
    f.size = chsz;
    f.argb = 0xFFFFFFFF;

    std::string line;
    for (int c = 32; c <= 126; ++c) line += char(c);
    chars_lh = cf.measureText(line, f).height;

    chars.clear();
    // Indexed by character code; slots outside 32 to 126 stay null, so readers test the pointer.
    chars.resize(256);
    const double bars = cf.measureText("||", f).width;
    for (int c = 32; c <= 126; ++c) {
        const std::string one(1, char(c));
        // Between two bars the advance includes side bearings and kerning against straight stems.
        const double a = cf.measureText("|" + one + "|", f).width - bars;
        auto g = std::make_unique<Myuvonkperu>();
        g->bm = cf.makeCanvas(int(std::ceil(a + 12)), int(std::ceil(chars_lh + 12)));
        g->sz = chsz;
        // The 12 is the 6-unit margin on both sides. With a = 7.3 and a canvas as wide as asked,
        // 20, the advance is 8; a space gets one unit more.
        g->w = double(g->bm->width()) - (c == 32 ? 11 : 12);
        g->t = prepareTexture(g->bm, 0);
        // The menu shows no text of this font: drawn after the first frame.
        g->t->laterStep = 2;
        // Captures by value, since both locals are gone when this runs. The offset of 6 matches
        // the pivots set in makeGlyphImages.
        g->t->later = [one, f](PreparedTexture& pt) { pt.bm->drawText(one, f, 6, 6); };
        chars[size_t(c)] = std::move(g);
    }
}

void Render::makeGlyphImages() {
    for (auto& g : chars) {
        if (!g) continue;
        g->bm.reset();
        g->ii.tex = g->t->texture;
        g->ii.pivotX = 6;
        g->ii.pivotY = 6;
    }
}

double Render::textWidth(const std::string& text, double size) const {
    double sum = 0;
    for (unsigned char ch : text)
        if (ch >= 32 && ch <= 126 && size_t(ch) < chars.size() && chars[ch]) sum += chars[ch]->w;
    return sum * size / chsz;
}

std::string Render::fitText(const std::string& text, double size, double width) const {
    if (textWidth(text, size) <= width) return text;
    const double room = width - textWidth("...", size);
    // Not even the dots fit, so nothing is returned.
    if (room < 0) return "";
    std::string cut;
    double used = 0;
    for (unsigned char ch : text) {
        // Characters without a glyph take no width but stay in the cut text.
        const double w =
            ch >= 32 && ch <= 126 && size_t(ch) < chars.size() && chars[ch] ? chars[ch]->w * size / chsz : 0;
        if (used + w > room) break;
        used += w;
        cut += char(ch);
    }
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    return cut + "...";
}

TextSize Render::drawText(const std::string& text, plat::QuadBatch& batch, double x, double y, double size,
                          uint32_t colour, double opacity, int alignment, double limit) {
    const double f = size / chsz;
    auto glyph = [&](unsigned char ch) -> Myuvonkperu* {
        return ch >= 32 && ch <= 126 && size_t(ch) < chars.size() ? chars[ch].get() : nullptr;
    };
    double o = 0;
    if (alignment == 1 || alignment == 2) {
        double sum = 0;
        for (unsigned char ch : text)
            if (Myuvonkperu* g = glyph(ch)) sum += g->w;
        // With f = 0.5 and sum = 40, centring starts at -10 and right alignment at -20.
        o = alignment == 1 ? -0.5 * f * sum : -f * sum;
    }
    TextSize out;
    for (unsigned char ch : text) {
        Myuvonkperu* g = glyph(ch);
        if (!g) continue;
        // Shared by every use of this character, so each draw sets all these fields again.
        plat::Image& ii = g->ii;
        ii.color = colour;
        ii.x = x + o;
        ii.y = y;
        ii.scaleX = ii.scaleY = f;
        ii.alpha = opacity;
        o += g->w * f;
        // o already includes this glyph, so one whose right edge reaches the limit is dropped with
        // all that follow. The limit counts from x, not from the aligned start.
        if (o >= limit) break;
        out.w += g->w * f;
        batch.addImage(ii);
        batch.addImage(ii);
    }
    // One line's height, even for empty text.
    out.h = chars_lh * f;
    return out;
}

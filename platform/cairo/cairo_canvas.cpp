// Cairo implementation of the canvas. Image surfaces are CAIRO_FORMAT_ARGB32: premultiplied
// 0xAARRGGBB in native-endian words, the same layout as plat::Bitmap, so bitmaps copy row by row.
#include "platform/cairo/cairo_canvas.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "platform/file_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

namespace plat {
namespace {

// A picture of the game's is a few hundred pixels a side. One far larger is drawn as a plain
// stand-in instead: its canvas alone would take gigabytes. (One merely too large for a sheet is
// drawn, and the atlas then names it.)
constexpr double kMaxClipSide = 16384, kMaxClipPixels = 16e6;

// One line on standard error for a picture file that is there and cannot be used (it is then
// drawn as a plain stand-in), once a file: clips load on several threads, and some twice.
void tellBadClip(const std::string& path, const std::string& why) {
    static std::mutex m;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(m);
    if (told.insert(path).second)
        std::fprintf(stderr, "quorlsnake: the picture %s cannot be used (%s); drawing a plain one instead\n",
                     path.c_str(), why.c_str());
}

// Adding 127 before the division rounds to the nearest value: at alpha 128 a channel of 100
// becomes 12927 / 255 = 50. A channel of 255 comes out equal to alpha, so no channel exceeds
// alpha, as cairo's format demands.
uint32_t premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto ch = [&](int shift) { return ((((argb >> shift) & 0xFF) * a + 127) / 255) << shift; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

// Alpha 0 returns early, which avoids a division by zero; its colour is already lost. Adding a / 2
// rounds to nearest: 50 at alpha 128 comes back as 100. Low alpha loses detail: 200 at alpha 1 is
// stored as 1 and comes back as 255.
uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255 || a == 0) return a == 0 ? 0 : p;
    auto ch = [&](int shift) {
        uint32_t v = (((p >> shift) & 0xFF) * 255 + a / 2) / a;
        // A word whose channel is larger than its alpha would overflow into the neighbouring
        // channel without this limit.
        return std::min<uint32_t>(v, 255) << shift;
    };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

// Cairo takes straight colour here and premultiplies it itself, so argb must not be premultiplied
// beforehand.
void setRgba(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

void addStops(cairo_pattern_t* pat, const std::vector<GradientStop>& stops) {
    for (const auto& s : stops)
        cairo_pattern_add_color_stop_rgba(pat, s.offset, ((s.argb >> 16) & 0xFF) / 255.0,
                                          ((s.argb >> 8) & 0xFF) / 255.0, (s.argb & 0xFF) / 255.0,
                                          (s.argb >> 24) / 255.0);
    // Padding extends the end stops' colours over whatever part of the shape lies beyond the
    // gradient.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
}

// Leaves the paint as the context's current source, so callers wrap it in save and restore.
// Gradient points are read in the user space in force at this call, the same space as the shape's
// coordinates.
void setPaint(cairo_t* cr, const Paint& p) {
    if (p.kind == Paint::Kind::Solid) {
        setRgba(cr, p.argb);
        return;
    }
    cairo_pattern_t* pat = p.kind == Paint::Kind::Linear
                               ? cairo_pattern_create_linear(p.x0, p.y0, p.x1, p.y1)
                               : cairo_pattern_create_radial(p.cx, p.cy, 0, p.cx, p.cy, p.radius);
    addStops(pat, p.stops);
    cairo_set_source(cr, pat);
    // The context took its own reference in cairo_set_source, so dropping ours leaves the pattern
    // alive until the source is replaced or restored.
    cairo_pattern_destroy(pat);
}

// The matrix maps x to a * x + c * y + tx and y to b * x + d * y + ty; cairo_matrix_init takes the
// two x-column factors first, which is why b comes before c.
cairo_matrix_t toCairo(const Matrix& m) {
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
    return cm;
}

// ---- text: one fontconfig configuration holding the app's font files, one pango font map ----

class TextEngine {
  public:
    TextEngine() {
        // A configuration made this way starts empty, so text uses the font files registered by
        // description() and not the fonts installed on the system.
        config_ = FcConfigCreate();
        // The FreeType kind is asked for by name because the fontconfig calls below work only on
        // such a map, and the platform's default may be another kind.
        fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!fontMap_) throw std::runtime_error("canvas: pango has no FreeType font map");
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config_);
        context_ = pango_font_map_create_context(fontMap_);
        cairo_font_options_t* fo = cairo_font_options_create();
        // Unhinted outlines and metrics: advances stay fractional and equal at every size.
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_, fo);
        cairo_font_options_destroy(fo);
        // The resolution converts point sizes only; layout() sets absolute sizes, which it does
        // not affect.
        pango_cairo_context_set_resolution(context_, 96);
        // Without this pango would round glyph positions to whole pixels and undo the fractional
        // advances set up above.
        pango_context_set_round_glyph_positions(context_, FALSE);
    }
    ~TextEngine() {
        for (auto& kv : descs_) pango_font_description_free(kv.second);
        g_object_unref(context_);
        g_object_unref(fontMap_);
        FcConfigDestroy(config_);
    }
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    // A layout of the text in the format's font; the caller unrefs it.
    PangoLayout* layout(const std::string& text, const TextFormat& f) {
        // The cached description is shared by all sizes of the font, so the size is set on a copy.
        PangoFontDescription* base = description(f.fontFile);
        PangoFontDescription* d = pango_font_description_copy(base);
        // Pango counts in 1/1024 of a pixel: a size of 12.5 becomes 12800. Sizes below 1, zero and
        // negative ones included, are drawn as 1.
        pango_font_description_set_absolute_size(d, std::max(1.0, f.size) * PANGO_SCALE);
        PangoLayout* l = pango_layout_new(context_);
        pango_layout_set_font_description(l, d);
        pango_font_description_free(d);
        pango_layout_set_text(l, text.c_str(), int(text.size()));
        // Pango aligns lines only within a set width, so it does the alignment of wrapped text;
        // for a single box without wrapping drawText shifts the text itself.
        if (f.wrap && f.boxWidth > 0) {
            pango_layout_set_width(l, int(std::lround(f.boxWidth * PANGO_SCALE)));
            // Lines break between words only, so a word wider than the box sticks out of it.
            pango_layout_set_wrap(l, PANGO_WRAP_WORD);
            pango_layout_set_alignment(l, f.align == TextFormat::Align::Center  ? PANGO_ALIGN_CENTER
                                          : f.align == TextFormat::Align::Right ? PANGO_ALIGN_RIGHT
                                                                                : PANGO_ALIGN_LEFT);
        } else {
            // A width of -1 turns wrapping off; line breaks in the text itself still start new
            // lines.
            pango_layout_set_width(l, -1);
        }
        return l;
    }

    // The logical rectangle follows advances and line heights, not ink, so a line measures equally
    // tall with or without descenders. The size is in pixels and may be fractional.
    static TextExtent extent(PangoLayout* l) {
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    }

    PangoContext* context() { return context_; }

  private:
    // Registers a plain font file of a sane size; its description, or nullptr.
    PangoFontDescription* addFont(const std::string& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
            st.st_size > (64 << 20))
            return nullptr;
        const auto* f = reinterpret_cast<const FcChar8*>(file.c_str());
        int count = 0;
        FcPattern* pat = FcFreeTypeQuery(f, 0, nullptr, &count);
        if (!pat) return nullptr;
        PangoFontDescription* d = nullptr;
        if (FcConfigAppFontAddFile(config_, f)) {
            d = pango_fc_font_description_from_pattern(pat, FALSE);
            pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap_));
        }
        FcPatternDestroy(pat);
        return d;
    }

    // The description of a font file, registering the file on first use. A file that cannot be
    // read leaves fontconfig to substitute what it has (nothing in this private configuration),
    // so the text still lays out, with no glyphs. A file that is there but cannot be used (empty,
    // damaged, not a plain file) is replaced by the system's copy of that font, which the build
    // took it from, with one line: its lay-out would otherwise be any size at all.
    PangoFontDescription* description(const std::string& file) {
        auto it = descs_.find(file);
        if (it != descs_.end()) return it->second;
        PangoFontDescription* d = addFont(file);
        struct stat st {};
        if (!d && ::lstat(file.c_str(), &st) == 0) {
            const std::string name = file.substr(file.rfind('/') + 1);
            std::string used;
            for (const char* dir :
                 {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
                  "/usr/share/fonts/truetype/dejavu"}) {
                const std::string system = std::string(dir) + "/" + name;
                if (system != file && (d = addFont(system))) {
                    used = system;
                    break;
                }
            }
            std::fprintf(stderr, "quorlsnake: the font %s cannot be used; %s\n", file.c_str(),
                         used.empty() ? "its text is drawn without glyphs"
                                      : ("drawing with " + used).c_str());
        }
        if (!d) d = pango_font_description_from_string("Sans");
        descs_[file] = d;
        return d;
    }

    FcConfig* config_ = nullptr;
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
    std::map<std::string, PangoFontDescription*> descs_;
};

// One engine for the process, never torn down: fontconfig and pango keep caches that are only
// consistent while the configuration lives, and the process exit reclaims them.
TextEngine& textEngine() {
    static TextEngine* engine = new TextEngine;
    return *engine;
}

// ---- clips ----

class CairoClip : public Clip {
  public:
    // Draws the clip in its own space: the caller has already put the clip's matrix on cr.
    // Implementations may change the source and antialiasing, since drawClip restores them
    // afterwards.
    virtual void render(cairo_t* cr, bool smooth) const = 0;
};

// A vector clip. It takes over the caller's reference to the handle and releases it at the end,
// which is why it cannot be copied.
class SvgClip : public CairoClip {
  public:
    SvgClip(RsvgHandle* h, RsvgRectangle viewport, Rect bounds)
        : handle_(h), vp_(viewport), bounds_(bounds) {}
    ~SvgClip() override { g_object_unref(handle_); }
    SvgClip(const SvgClip&) = delete;
    SvgClip& operator=(const SvgClip&) = delete;
    Rect bounds() const override { return bounds_; }
    // The document is drawn anew under the current transform each time, so it stays sharp when
    // enlarged, where a BitmapClip is resampled.
    void render(cairo_t* cr, bool smooth) const override {
        cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
        rsvg_handle_render_document(handle_, cr, &vp_, nullptr);
    }

  private:
    RsvgHandle* handle_;
    RsvgRectangle vp_; // where the document's box lies in the clip's own space
    Rect bounds_;
};

class CairoCanvas;

// A clip made of pixels. It takes over the surface it is given and destroys it, so the caller must
// not destroy it too.
class BitmapClip : public CairoClip {
  public:
    explicit BitmapClip(cairo_surface_t* s) : surface_(s) {}
    ~BitmapClip() override { cairo_surface_destroy(surface_); }
    BitmapClip(const BitmapClip&) = delete;
    BitmapClip& operator=(const BitmapClip&) = delete;
    Rect bounds() const override {
        return {0, 0, double(cairo_image_surface_get_width(surface_)),
                double(cairo_image_surface_get_height(surface_))};
    }
    void render(cairo_t* cr, bool smooth) const override {
        cairo_set_source_surface(cr, surface_, 0, 0);
        // The filter belongs to the source pattern, and cairo_set_source_surface makes a new one,
        // so it has to be set after that call.
        cairo_pattern_set_filter(cairo_get_source(cr), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    }

  private:
    cairo_surface_t* surface_;
};

// ---- the canvas ----

class CairoCanvas : public Canvas {
  public:
    // Sizes below 1 are raised to 1, so width() and height() may be larger than what was asked
    // for.
    CairoCanvas(int w, int h, uint32_t argb) {
        w = std::max(1, w);
        h = std::max(1, h);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            // Cairo reports failure through an error surface, not a null pointer, and that surface
            // still has to be released. The destructor does not run when a constructor throws.
            cairo_surface_destroy(surface_);
            throw std::runtime_error("canvas: cannot make a " + std::to_string(w) + " x " +
                                     std::to_string(h) + " bitmap");
        }
        cr_ = cairo_create(surface_);
        // A new image surface is already all zero, that is transparent, so a fill of 0 needs no
        // painting.
        if (argb != 0) {
            cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
            setRgba(cr_, argb);
            cairo_paint(cr_);
            // The later fills and draws rely on blending with what is there, so the default
            // operator is put back.
            cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        }
    }
    ~CairoCanvas() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    int width() const override { return cairo_image_surface_get_width(surface_); }
    int height() const override { return cairo_image_surface_get_height(surface_); }
    cairo_surface_t* surface() const { return surface_; }

    void fillRect(const Rect& r, const Paint& p) override {
        // Save and restore keep the paint from leaking into the next call. They do not cover the
        // path, but cairo_fill consumes it.
        cairo_save(cr_);
        cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
        setPaint(cr_, p);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
    void fillCircle(double cx, double cy, double radius, const Paint& p) override {
        // Written as a negation so that a NaN radius is turned away together with zero and
        // negative ones.
        if (!(radius > 0)) return;
        cairo_save(cr_);
        // cairo_arc draws a line from the current point to its start, and drawText can leave such
        // a point behind, so the path has to start empty.
        cairo_new_path(cr_);
        cairo_arc(cr_, cx, cy, radius, 0, 2 * M_PI);
        setPaint(cr_, p);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
    void fillRoundRect(const Rect& r, double radius, const Paint& p) override {
        // The radius is limited to half the shorter side: a 100 x 20 box with radius 50 gets 10
        // and becomes a pill. A larger one would make the corner arcs overlap.
        radius = std::max(0.0, std::min(radius, std::min(r.width, r.height) / 2));
        cairo_save(cr_);
        cairo_new_path(cr_);
        const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
        // The corners go clockwise on screen from the top right, since y points down. Each arc is
        // joined to the one before by a straight line, which forms the sides, so the order of the
        // four matters.
        cairo_arc(cr_, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr_, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
        cairo_arc(cr_, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr_, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr_);
        setPaint(cr_, p);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
    void drawPolygon(const std::vector<Point>& pts, const Paint* fill, const Stroke* stroke) override {
        // Two points are enough: they enclose nothing to fill, but the stroke still draws the line
        // between them.
        if (pts.size() < 2) return;
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_move_to(cr_, pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x, pts[i].y);
        cairo_close_path(cr_);
        if (fill) {
            setPaint(cr_, *fill);
            // The path is kept for the stroke, which is drawn second so that its inner half lies
            // over the fill.
            cairo_fill_preserve(cr_);
        }
        if (stroke && stroke->width > 0) {
            setRgba(cr_, stroke->argb);
            cairo_set_line_width(cr_, stroke->width);
            cairo_set_line_join(cr_, stroke->join == Stroke::Join::Miter   ? CAIRO_LINE_JOIN_MITER
                                     : stroke->join == Stroke::Join::Round ? CAIRO_LINE_JOIN_ROUND
                                                                           : CAIRO_LINE_JOIN_BEVEL);
            cairo_set_miter_limit(cr_, stroke->miterLimit);
            cairo_stroke(cr_);
        }
        // Without a stroke the preserved path would still be there, and cairo_restore does not
        // remove it.
        cairo_new_path(cr_);
        cairo_restore(cr_);
    }

    uint32_t getPixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
        // Drawing may still be pending inside cairo; the flush brings it into memory before the
        // pixels are read directly.
        cairo_surface_flush(surface_);
        return unpremultiply(row(y)[x]);
    }
    void setPixel(int x, int y, uint32_t argb) override {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return;
        cairo_surface_flush(surface_);
        // The pixel is replaced, not blended. Because of the premultiplied storage, getPixel may
        // return a slightly different colour when alpha is low.
        row(y)[x] = premultiply(argb);
        // Cairo must be told about pixels written behind its back, or it could go on using what it
        // held before.
        cairo_surface_mark_dirty_rectangle(surface_, x, y, 1, 1);
    }
    Bitmap toBitmap() const override {
        cairo_surface_flush(surface_);
        Bitmap b(width(), height());
        // Cairo chooses the row length and may pad it beyond width * 4 bytes, so one copy of the
        // whole block could shift the rows. The words stay premultiplied.
        for (int y = 0; y < b.height; ++y)
            std::memcpy(&b.pixels[size_t(y) * size_t(b.width)], row(y), size_t(b.width) * 4);
        return b;
    }
    void writeBitmap(const Bitmap& b) override {
        // The pixel count is checked as well as the size, because the fields of a Bitmap can be
        // set independently and a short vector would make the copy read past its end.
        if (b.width != width() || b.height != height() ||
            b.pixels.size() != size_t(b.width) * size_t(b.height))
            throw std::invalid_argument("canvas: bitmap size does not match the canvas");
        cairo_surface_flush(surface_);
        for (int y = 0; y < b.height; ++y)
            std::memcpy(row(y), &b.pixels[size_t(y) * size_t(b.width)], size_t(b.width) * 4);
        cairo_surface_mark_dirty(surface_);
    }
    void applyColorTransform(const Rect& r, const ColorTransform& t) override {
        // The rectangle grows outwards to whole pixels and is then cut to the canvas: x 1.5 with
        // width 2 covers columns 1 to 3.
        const int x0 = std::max(0, int(std::floor(r.x))), y0 = std::max(0, int(std::floor(r.y)));
        const int x1 = std::min(width(), int(std::ceil(r.x + r.width)));
        const int y1 = std::min(height(), int(std::ceil(r.y + r.height)));
        if (x0 >= x1 || y0 >= y1) return;
        cairo_surface_flush(surface_);
        // Results are limited to 0..255 and their fraction is cut off: 200 * 1.5 + 10 = 310 gives
        // 255, and 101 * 0.5 gives 50.
        auto ch = [](double v, double m, double o) {
            double r2 = v * m + o;
            return uint32_t(r2 <= 0 ? 0 : (r2 >= 255 ? 255 : r2));
        };
        for (int y = y0; y < y1; ++y) {
            uint32_t* p = row(y);
            for (int x = x0; x < x1; ++x) {
                // The transform works on straight colour, so that changing alpha alone leaves the
                // hue as it is. A transparent pixel reads as 0 in every channel, so only the
                // offsets can affect it.
                uint32_t c = unpremultiply(p[x]);
                uint32_t a = ch(c >> 24, t.alphaMultiplier, t.alphaOffset);
                uint32_t rr = ch((c >> 16) & 0xFF, t.redMultiplier, t.redOffset);
                uint32_t gg = ch((c >> 8) & 0xFF, t.greenMultiplier, t.greenOffset);
                uint32_t bb = ch(c & 0xFF, t.blueMultiplier, t.blueOffset);
                p[x] = premultiply((a << 24) | (rr << 16) | (gg << 8) | bb);
            }
        }
        cairo_surface_mark_dirty(surface_);
    }

    void drawCanvas(const Canvas& src, const Matrix& m, bool smooth) override {
        // The type is checked before cairo_save, so the exception leaves no unmatched save on the
        // context.
        const auto* c = dynamic_cast<const CairoCanvas*>(&src);
        if (!c) throw std::invalid_argument("canvas: source is not a cairo canvas");
        cairo_save(cr_);
        cairo_matrix_t cm = toCairo(m);
        // The matrix maps pixels of the source to positions on this canvas, on top of the
        // transform already in force.
        cairo_transform(cr_, &cm);
        cairo_set_source_surface(cr_, c->surface_, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }
    void copyPixels(const Canvas& src, int dx, int dy) override {
        const auto* c = dynamic_cast<const CairoCanvas*>(&src);
        if (!c) throw std::invalid_argument("canvas: source is not a cairo canvas");
        cairo_save(cr_);
        // The source pixels replace the old ones, transparent pixels included, where drawCanvas
        // would let the old ones show through.
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr_, c->surface_, dx, dy);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        // The fill is held to the source's rectangle: painting with this operator would also clear
        // the rest of the canvas, as the source is transparent outside its edges.
        cairo_rectangle(cr_, dx, dy, c->width(), c->height());
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
    void drawClip(const Clip& clip, const Matrix& m, bool smooth, const Rect* clipTo) override {
        const auto* c = dynamic_cast<const CairoClip*>(&clip);
        if (!c) throw std::invalid_argument("canvas: clip is not a cairo clip");
        cairo_save(cr_);
        if (clipTo) {
            // The clip box is set before the matrix, so clipTo is in canvas units and does not
            // turn or scale with the clip.
            cairo_rectangle(cr_, clipTo->x, clipTo->y, clipTo->width, clipTo->height);
            cairo_clip(cr_);
        }
        cairo_matrix_t cm = toCairo(m);
        cairo_transform(cr_, &cm);
        c->render(cr_, smooth);
        cairo_restore(cr_);
    }

    TextExtent drawText(const std::string& text, const TextFormat& f, double x, double y) override {
        TextEngine& te = textEngine();
        PangoLayout* l = te.layout(text, f);
        TextExtent e = TextEngine::extent(l);
        double ox = 0;
        // Unwrapped text is shifted here, because its layout has no width to align in. Text 150
        // wide in a box of 200 moves by 25 when centred and by 50 when set right. Wider text gets
        // a negative shift: at 240, centring gives -20 and both ends are cut off.
        if (!(f.wrap && f.boxWidth > 0) && f.boxWidth > 0) {
            if (f.align == TextFormat::Align::Center) ox = (f.boxWidth - e.width) / 2;
            if (f.align == TextFormat::Align::Right) ox = f.boxWidth - e.width;
        }
        cairo_save(cr_);
        // A box with only one side given is open on the other: the clip then runs to the edge of
        // the canvas and one pixel beyond.
        if (f.boxHeight > 0 || f.boxWidth > 0) {
            cairo_rectangle(cr_, x, y, f.boxWidth > 0 ? f.boxWidth : width() - x + 1,
                            f.boxHeight > 0 ? f.boxHeight : height() - y + 1);
            cairo_clip(cr_);
        }
        // Pango takes the current point as the top left corner of the layout, so y is the top of
        // the first line and not its baseline.
        cairo_move_to(cr_, x + ox, y);
        setRgba(cr_, f.argb);
        // The shared context is matched to this canvas and its transform. The layout was made
        // before that, so it has to be told of the change or it may keep results worked out for
        // the old settings.
        pango_cairo_update_context(cr_, te.context());
        pango_layout_context_changed(l);
        pango_cairo_show_layout(cr_, l);
        cairo_restore(cr_);
        g_object_unref(l);
        // This is the size of the whole text, even where the box cut part of it off.
        return e;
    }

  private:
    // Steps by the stride in bytes before the cast to words. Callers flush the surface before
    // using the pointer and mark it dirty after writing.
    uint32_t* row(int y) const {
        unsigned char* data = cairo_image_surface_get_data(surface_);
        return reinterpret_cast<uint32_t*>(data +
                                           size_t(y) * size_t(cairo_image_surface_get_stride(surface_)));
    }

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

// The ink rectangle of a document drawn into viewport `vp`. librsvg reports it in the document's
// own units whatever the viewport, but working it out costs about as much as drawing the document
// (blur filters included) at the viewport's size. So it is asked for at 1/16 and 1/8 of the size
// first; when both agree to the bit, that is the answer, else it is asked for at full size.
bool inkRect(RsvgHandle* h, const RsvgRectangle& vp, RsvgRectangle& ink, GError** err) {
    RsvgRectangle logical{0, 0, 0, 0};
    auto at = [&](double k, RsvgRectangle& out) {
        const RsvgRectangle v{vp.x * k, vp.y * k, vp.width * k, vp.height * k};
        return bool(rsvg_handle_get_geometry_for_layer(h, nullptr, &v, &out, &logical, err));
    };
    RsvgRectangle a{0, 0, 0, 0}, b{0, 0, 0, 0};
    // The second probe runs only if the first succeeded, so err is still empty when it is passed
    // on again.
    if (at(1.0 / 16, a) && at(1.0 / 8, b) && std::memcmp(&a, &b, sizeof a) == 0) {
        ink = a;
        return true;
    }
    // GLib wants an empty error slot for each call, so the error of a failed probe is freed before
    // the last attempt. If that one fails too, its error is left for the caller to free.
    if (err && *err) {
        g_error_free(*err);
        *err = nullptr;
    }
    return at(1, ink);
}

class CairoFactory : public CanvasFactory {
  public:
    std::unique_ptr<Canvas> makeCanvas(int w, int h, uint32_t argb) override {
        return std::make_unique<CairoCanvas>(w, h, argb);
    }
    std::shared_ptr<Clip> loadClip(const std::string& path) override {
        // Read here, so that a named pipe or a huge file in a picture's place is refused at once.
        std::string bytes, why;
        if (!readPlainFile(path, kMaxClipFileBytes, &bytes, &why)) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0)
                tellBadClip(path, why); // a missing one is drawn as a stand-in
            return nullptr;
        }
        GError* err = nullptr;
        RsvgHandle* h =
            rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &err);
        if (!h) {
            tellBadClip(path, err && err->message ? err->message : "it is not a picture");
            if (err) g_error_free(err);
            return nullptr;
        }
        // The document is drawn so that its user space is the clip's own space at its pixel size:
        // a viewBox starting at (-20, 0) puts the clip's origin 20 pixels into the picture.
        gboolean hasVb = FALSE;
        RsvgRectangle vb{0, 0, 0, 0};
        rsvg_handle_get_intrinsic_dimensions(h, nullptr, nullptr, nullptr, nullptr, &hasVb, &vb);
        double w = 0, hh = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh) || !(w > 0) || !(hh > 0)) {
            w = vb.width;
            hh = vb.height;
        }
        if (!(w > 0) || !(hh > 0)) {
            g_object_unref(h);
            return nullptr; // no size to draw at
        }
        if (w > kMaxClipSide || hh > kMaxClipSide || w * hh > kMaxClipPixels) {
            g_object_unref(h);
            tellBadClip(path, "it is " + std::to_string(std::lround(std::min(w, 1e12))) + " x " +
                                  std::to_string(std::lround(std::min(hh, 1e12))) +
                                  " pixels, more than 16384 a side or 16 million in all");
            return nullptr;
        }
        const bool vbOk = hasVb && vb.width > 0 && vb.height > 0;
        const RsvgRectangle vp{vbOk ? vb.x * w / vb.width : 0, vbOk ? vb.y * hh / vb.height : 0, w, hh};
        // Bounds: what the document draws inside its box; the box itself if it draws nothing.
        Rect box{vp.x, vp.y, w, hh};
        RsvgRectangle ink{0, 0, 0, 0};
        if (inkRect(h, vp, ink, &err)) {
            const double x0 = std::max(ink.x, vp.x), y0 = std::max(ink.y, vp.y);
            const double x1 = std::min(ink.x + ink.width, vp.x + w),
                         y1 = std::min(ink.y + ink.height, vp.y + hh);
            if (x1 > x0 && y1 > y0) box = {x0, y0, x1 - x0, y1 - y0};
        } else if (err) {
            g_error_free(err);
            err = nullptr;
        }
        return std::make_shared<SvgClip>(h, vp, box);
    }
    std::shared_ptr<Clip> clipFromCanvas(const Canvas& c) override {
        const auto* cc = dynamic_cast<const CairoCanvas*>(&c);
        if (!cc) throw std::invalid_argument("canvas: not a cairo canvas");
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cc->width(), cc->height());
        cairo_t* cr = cairo_create(s);
        cairo_set_source_surface(cr, cc->surface(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        return std::make_shared<BitmapClip>(s);
    }
    TextExtent measureText(const std::string& text, const TextFormat& f) override {
        PangoLayout* l = textEngine().layout(text, f);
        TextExtent e = TextEngine::extent(l);
        g_object_unref(l);
        return e;
    }
};

} // namespace

std::unique_ptr<CanvasFactory> makeCairoCanvasFactory() {
    return std::make_unique<CairoFactory>();
}

// Does not return null: a bitmap that cairo cannot make throws std::runtime_error. The canvas
// works with the clips and canvases of the factory, as they are of the same classes.
std::unique_ptr<Canvas> makeCairoCanvas(int width, int height, uint32_t argb) {
    return std::make_unique<CairoCanvas>(width, height, argb);
}

} // namespace plat

// Leak checking (sanitizer builds): allocations the system libraries keep for the life of the
// process. Fontconfig keeps pattern caches for pango; the GL driver stack (pinned by the SDL
// platform so its leaks carry its name) keeps its own. Ours are all still checked. This is the
// one definition the leak checker reads, here because every program that draws links the canvas.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    // Each pattern ends with a newline, which separates the entries. A pattern matches any part of
    // a library, function or source name in the stack of an allocation, so libdrm without its
    // suffix also covers libraries whose names begin with it.
    return "leak:libfontconfig.so\n"
           "leak:swrast_dri.so\n"
           "leak:kms_swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libdrm\n"
           "leak:libX11.so\n"
           "leak:libwayland\n"
           "leak:libdbus\n";
}

// Canvas2D implementation of the canvas (see web_canvas.h). The JavaScript side lives in
// web/qs_web.js (QS.*); these EM_JS stubs only pass numbers, strings and heap addresses.
#include "platform/web/web_canvas.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// clang-format off
EM_JS(int, qs_js_new_canvas, (int w, int h), { return QS.newCanvas(w, h); });
EM_JS(void, qs_js_free_canvas, (int id), { QS.freeCanvas(id); });
EM_JS(void, qs_js_fill_all, (int id, uint32_t argb), { QS.fillAll(id, argb); });
// The meaning of a to e depends on shape: 0 is a rectangle (x, y, width, height), 1 a circle
// (centre x, centre y, radius), 2 a round rectangle (as 0, with the corner radius in e). paint
// points at the doubles paintData() lays out.
EM_JS(void, qs_js_fill, (int id, int shape, double a, double b, double c, double d, double e, const double* paint),
      { QS.fill(id, shape, a, b, c, d, e, paint); });
// pts holds n pairs, so 2n doubles. fill is null when the polygon is not filled.
EM_JS(void, qs_js_polygon, (int id, const double* pts, int n, const double* fill, double strokeW, uint32_t strokeArgb,
                            int join, double miter),
      { QS.polygon(id, pts, n, fill, strokeW, strokeArgb, join, miter); });
// The caller provides four bytes a pixel for the whole canvas, in the order red, green, blue,
// alpha, with colours not multiplied by alpha.
EM_JS(void, qs_js_read_pixels, (int id, uint8_t* rgba), { QS.readPixels(id, rgba); });
EM_JS(void, qs_js_write_pixels, (int id, const uint8_t* rgba), { QS.writePixels(id, rgba); });
EM_JS(void, qs_js_draw_canvas, (int id, int src, double a, double b, double c, double d, double tx, double ty,
                                int smooth),
      { QS.drawCanvas(id, src, a, b, c, d, tx, ty, smooth); });
// UTF8ToString turns a null pointer into an empty string, so the null is passed on by hand to keep
// "no SVG" distinct from a path.
EM_JS(void, qs_js_draw_clip, (int id, const char* svg, int snapshot, double a, double b, double c, double d,
                              double tx, double ty, int smooth, int clip, double cx, double cy, double cw, double ch),
      { QS.drawClip(id, svg ? UTF8ToString(svg) : null, snapshot, a, b, c, d, tx, ty, smooth, clip, cx, cy, cw, ch); });
// The canvas returned belongs to the caller, who releases it with qs_js_free_canvas; WebClip does
// so in its destructor.
EM_JS(int, qs_js_snapshot, (int id), { return QS.snapshot(id); });
EM_JS(void, qs_js_draw_text, (int id, const char* text, const char* font, double size, uint32_t argb, int align,
                              int wrap, double bw, double bh, double x, double y, double* out),
      { QS.drawText(id, UTF8ToString(text), UTF8ToString(font), size, argb, align, wrap, bw, bh, x, y, out); });
EM_JS(void, qs_js_measure_text, (const char* text, const char* font, double size, int wrap, double bw, double* out),
      { QS.measure(UTF8ToString(text), UTF8ToString(font), size, wrap, bw, out); });
// Writes x, y, width, height of the picture's drawn bounds; 0 when the picture was not decoded.
EM_JS(int, qs_js_svg_bounds, (const char* path, double* out), {
    var s = QS.images[UTF8ToString(path)];
    if (!s) return 0;
    for (var i = 0; i < 4; ++i) HEAPF64[(out >> 3) + i] = s.bounds[i];
    return 1;
});
// clang-format on

} // namespace

namespace plat {

// Adding 127 before dividing by 255 rounds to the nearest value: 0x80FF0000 gives (255 * 128 +
// 127) / 255 = 128 for red, so 0x80800000. Low alphas lose colour for good: at alpha 1 a channel
// of 100 becomes 0.
uint32_t webPremultiply(uint32_t argb) {
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto ch = [&](int shift) { return ((((argb >> shift) & 0xFF) * a + 127) / 255) << shift; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

uint32_t webUnpremultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    if (a == 255 || a == 0) return a == 0 ? 0 : p;
    auto ch = [&](int shift) {
        const uint32_t v = (((p >> shift) & 0xFF) * 255 + a / 2) / a;
        // A channel larger than its alpha would divide to more than 255 (200 at alpha 100 gives
        // 510) and spill into the next channel's bits, hence the limit.
        return std::min<uint32_t>(v, 255) << shift;
    };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

namespace {

// A paint in the layout QS.paint reads.
std::vector<double> paintData(const Paint& p) {
    // Ten numbers come first, then two for each stop, so stop i starts at index 10 + 2i. A double
    // holds any 32-bit colour exactly. The order must stay in step with the JavaScript reader.
    std::vector<double> d{double(int(p.kind)),   double(p.argb), p.x0, p.y0, p.x1, p.y1, p.cx, p.cy, p.radius,
                          double(p.stops.size())};
    for (const GradientStop& s : p.stops) {
        d.push_back(s.offset);
        d.push_back(double(s.argb));
    }
    return d;
}

// Holds either an SVG path or a snapshot canvas. A snapshot is owned by the clip and freed with
// it, which is why copying is deleted: two copies would free the same id twice.
class WebClip : public Clip {
  public:
    WebClip(std::string svgPath, int snapshot, Rect bounds)
        : svg(std::move(svgPath)), snapshot(snapshot), bounds_(bounds) {}
    ~WebClip() override {
        if (snapshot) qs_js_free_canvas(snapshot);
    }
    WebClip(const WebClip&) = delete;
    WebClip& operator=(const WebClip&) = delete;
    Rect bounds() const override { return bounds_; }

    const std::string svg; // decoded SVG picture, by path; empty for a snapshot
    const int snapshot;    // JS canvas holding a copied picture; 0 for an SVG

  private:
    Rect bounds_;
};

class WebCanvas : public Canvas {
  public:
    WebCanvas(int w, int h, uint32_t argb) : w_(std::max(1, w)), h_(std::max(1, h)), fill_(argb) {}
    ~WebCanvas() override {
        if (js_) qs_js_free_canvas(js_);
    }
    WebCanvas(const WebCanvas&) = delete;
    WebCanvas& operator=(const WebCanvas&) = delete;

    int width() const override { return w_; }
    int height() const override { return h_; }

    void fillRect(const Rect& r, const Paint& p) override {
        const std::vector<double> d = paintData(p);
        // js() is evaluated before the call, so pixel changes still waiting here reach the browser
        // first and the shape lands on top of them.
        qs_js_fill(js(), 0, r.x, r.y, r.width, r.height, 0, d.data());
        drawn();
    }
    void fillCircle(double cx, double cy, double radius, const Paint& p) override {
        // Written as a negation so that a NaN radius is turned away along with zero and negative
        // ones.
        if (!(radius > 0)) return;
        const std::vector<double> d = paintData(p);
        qs_js_fill(js(), 1, cx, cy, radius, 0, 0, d.data());
        drawn();
    }
    void fillRoundRect(const Rect& r, double radius, const Paint& p) override {
        // The radius is held to half the shorter side: a 40 by 10 rectangle asked for radius 8
        // gets 5. A negative radius or side gives 0.
        radius = std::max(0.0, std::min(radius, std::min(r.width, r.height) / 2));
        const std::vector<double> d = paintData(p);
        qs_js_fill(js(), 2, r.x, r.y, r.width, r.height, radius, d.data());
        drawn();
    }
    void drawPolygon(const std::vector<Point>& pts, const Paint* fill, const Stroke* stroke) override {
        if (pts.size() < 2) return;
        std::vector<double> xy;
        xy.reserve(pts.size() * 2);
        for (const Point& p : pts) xy.push_back(p.x), xy.push_back(p.y);
        std::vector<double> f;
        if (fill) f = paintData(*fill);
        const bool stroked = stroke && stroke->width > 0;
        // A missing stroke, or one without a positive width, goes over as width 0 with neutral
        // values; 10 is also Canvas2D's own default miter limit. The vectors need to live only
        // until this call returns.
        qs_js_polygon(js(), xy.data(), int(pts.size()), fill ? f.data() : nullptr,
                      stroked ? stroke->width : 0, stroked ? stroke->argb : 0,
                      stroked ? int(stroke->join) : 0, stroked ? stroke->miterLimit : 10);
        drawn();
    }

    uint32_t getPixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
        return webUnpremultiply(pixels().at(x, y));
    }
    void setPixel(int x, int y, uint32_t argb) override {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        pixels().at(x, y) = webPremultiply(argb);
        changedHere();
    }
    Bitmap toBitmap() const override { return pixels(); }
    void writeBitmap(const Bitmap& b) override {
        if (b.width != w_ || b.height != h_ || b.pixels.size() != size_t(b.width) * size_t(b.height))
            throw std::invalid_argument("canvas: bitmap size does not match the canvas");
        mirror_ = b;
        mirrorStale_ = false;
        changedHere();
    }
    void applyColorTransform(const Rect& r, const ColorTransform& t) override {
        const int x0 = std::max(0, int(std::floor(r.x))), y0 = std::max(0, int(std::floor(r.y)));
        const int x1 = std::min(w_, int(std::ceil(r.x + r.width)));
        const int y1 = std::min(h_, int(std::ceil(r.y + r.height)));
        if (x0 >= x1 || y0 >= y1) return;
        auto ch = [](double v, double m, double o) {
            const double r2 = v * m + o;
            return uint32_t(r2 <= 0 ? 0 : (r2 >= 255 ? 255 : r2));
        };
        // Each channel's 256 values through the transform once, then looked up (the floor is a
        // third of a million pixels): the same numbers as working each pixel out.
        uint32_t ta[256], tr[256], tg[256], tb[256];
        for (uint32_t v = 0; v < 256; ++v) {
            ta[v] = ch(v, t.alphaMultiplier, t.alphaOffset) << 24;
            tr[v] = ch(v, t.redMultiplier, t.redOffset) << 16;
            tg[v] = ch(v, t.greenMultiplier, t.greenOffset) << 8;
            tb[v] = ch(v, t.blueMultiplier, t.blueOffset);
        }
        Bitmap& px = pixels();
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = &px.at(0, y);
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = webUnpremultiply(row[x]);
                row[x] =
                    webPremultiply(ta[c >> 24] | tr[(c >> 16) & 0xFF] | tg[(c >> 8) & 0xFF] | tb[c & 0xFF]);
            }
        }
        changedHere();
    }

    void drawCanvas(const Canvas& src, const Matrix& m, bool smooth) override {
        const auto* c = dynamic_cast<const WebCanvas*>(&src);
        if (!c) throw std::invalid_argument("canvas: source is not a web canvas");
        const int from = c->js();
        qs_js_draw_canvas(js(), from, m.a, m.b, m.c, m.d, m.tx, m.ty, smooth ? 1 : 0);
        drawn();
    }
    void copyPixels(const Canvas& src, int dx, int dy) override {
        const auto* c = dynamic_cast<const WebCanvas*>(&src);
        if (!c) throw std::invalid_argument("canvas: source is not a web canvas");
        const Bitmap& from = c->pixels();
        Bitmap& to = pixels();
        // Columns are cut to this canvas: with dx = -3 and a source 10 wide, x0 is 0, x1 is at
        // most 7 and each row is read from source column 3. Pixels are replaced, alpha included,
        // not blended.
        const int x0 = std::max(0, dx), x1 = std::min(w_, dx + from.width);
        if (x0 >= x1) return;
        for (int y = std::max(0, dy); y < std::min(h_, dy + from.height); ++y)
            std::memmove(&to.at(x0, y), &from.pixels[size_t(y - dy) * size_t(from.width) + size_t(x0 - dx)],
                         size_t(x1 - x0) * 4);
        changedHere();
    }
    void drawClip(const Clip& clip, const Matrix& m, bool smooth, const Rect* clipTo) override {
        const auto* c = dynamic_cast<const WebClip*>(&clip);
        if (!c) throw std::invalid_argument("canvas: clip is not a web clip");
        // An empty path becomes null, which leaves the snapshot id to name the picture. Without
        // clipTo the flag is 0 and the four numbers after it are just filler.
        qs_js_draw_clip(js(), c->svg.empty() ? nullptr : c->svg.c_str(), c->snapshot, m.a, m.b, m.c, m.d,
                        m.tx, m.ty, smooth ? 1 : 0, clipTo ? 1 : 0, clipTo ? clipTo->x : 0,
                        clipTo ? clipTo->y : 0, clipTo ? clipTo->width : 0, clipTo ? clipTo->height : 0);
        drawn();
    }
    TextExtent drawText(const std::string& text, const TextFormat& f, double x, double y) override {
        double out[2] = {0, 0};
        qs_js_draw_text(js(), text.c_str(), f.fontFile.c_str(), f.size, f.argb, int(f.align), f.wrap ? 1 : 0,
                        f.boxWidth, f.boxHeight, x, y, out);
        drawn();
        return {out[0], out[1]};
    }

    // The JS canvas, made now if needed and brought up to date with the pixels kept here.
    int js() const {
        if (!js_) js_ = qs_js_new_canvas(w_, h_);
        if (jsStale_) {
            // While nothing has changed since construction the mirror is one flat colour, so a
            // single fill replaces converting and uploading every pixel.
            if (fresh_) {
                if (fill_ != 0) qs_js_fill_all(js_, fill_); // a new canvas is transparent already
            } else {
                std::vector<uint8_t> rgba(size_t(w_) * size_t(h_) * 4);
                for (size_t i = 0, n = mirror_.pixels.size(); i < n; ++i) {
                    // The browser takes straight colours in byte order: a stored 0x80800000
                    // becomes 0x80FF0000 and goes out as FF 00 00 80.
                    const uint32_t c = webUnpremultiply(mirror_.pixels[i]);
                    rgba[i * 4 + 0] = uint8_t(c >> 16);
                    rgba[i * 4 + 1] = uint8_t(c >> 8);
                    rgba[i * 4 + 2] = uint8_t(c);
                    rgba[i * 4 + 3] = uint8_t(c >> 24);
                }
                qs_js_write_pixels(js_, rgba.data());
            }
            jsStale_ = false;
        }
        return js_;
    }

    // The pixels kept here, read back from the JS canvas if it was drawn into since. They are
    // made when first asked for: most canvases are drawn in the browser, or given their pixels.
    Bitmap& pixels() const {
        if (mirror_.pixels.empty()) mirror_ = Bitmap(w_, h_, mirrorStale_ ? 0u : webPremultiply(fill_));
        if (mirrorStale_) {
            std::vector<uint8_t> rgba(size_t(w_) * size_t(h_) * 4);
            qs_js_read_pixels(js_, rgba.data());
            for (size_t i = 0, n = mirror_.pixels.size(); i < n; ++i) {
                const uint32_t c = (uint32_t(rgba[i * 4 + 3]) << 24) | (uint32_t(rgba[i * 4 + 0]) << 16) |
                                   (uint32_t(rgba[i * 4 + 1]) << 8) | uint32_t(rgba[i * 4 + 2]);
                mirror_.pixels[i] = webPremultiply(c);
            }
            mirrorStale_ = false;
            ++readBacks;
        }
        return mirror_;
    }

    // The browser's canvas holds pixels not read back yet.
    bool newestInBrowser() const { return mirrorStale_; }

    static inline int readBacks = 0; // whole-canvas reads from the browser, for the page's counters

  private:
    // Call only after the mirror was brought up to date by pixels() or replaced whole.
    void changedHere() {
        jsStale_ = true;
        fresh_ = false;
    }
    // Call only after js(), which has cleared jsStale_.
    void drawn() {
        mirrorStale_ = true;
        fresh_ = false;
    }

    int w_, h_;
    mutable int js_ = 0;
    mutable Bitmap mirror_; // empty until first needed
    uint32_t fill_;
    mutable bool jsStale_ = true;      // the JS canvas lacks changes made to the pixels here
    mutable bool mirrorStale_ = false; // the pixels here lack what was drawn into the JS canvas
    bool fresh_ = true;                // nothing changed since the fill it was made with
};

class WebFactory : public CanvasFactory {
  public:
    bool drawsOnWorkerThreads() const override { return false; } // the page's canvases
    std::unique_ptr<Canvas> makeCanvas(int w, int h, uint32_t argb) override {
        return std::make_unique<WebCanvas>(w, h, argb);
    }
    std::shared_ptr<Clip> loadClip(const std::string& path) override {
        double b[4] = {0, 0, 0, 0};
        if (!qs_js_svg_bounds(path.c_str(), b)) return nullptr;
        return std::make_shared<WebClip>(path, 0, Rect{b[0], b[1], b[2], b[3]});
    }
    std::shared_ptr<Clip> clipFromCanvas(const Canvas& c) override {
        const auto* wc = dynamic_cast<const WebCanvas*>(&c);
        if (!wc) throw std::invalid_argument("canvas: not a web canvas");
        const int snap = qs_js_snapshot(wc->js());
        return std::make_shared<WebClip>(std::string(), snap,
                                         Rect{0, 0, double(wc->width()), double(wc->height())});
    }
    TextExtent measureText(const std::string& text, const TextFormat& f) override {
        double out[2] = {0, 0};
        qs_js_measure_text(text.c_str(), f.fontFile.c_str(), f.size, f.wrap ? 1 : 0, f.boxWidth, out);
        return {out[0], out[1]};
    }
    // A read from the browser costs far more than its pixels: many pictures drawn there are
    // copied (unscaled, onto a transparent canvas: the same bytes) to their places on one canvas
    // of the box they take on the sheet, read back once, and taken from it; a few pictures spread over a
    // sheet are read one by one instead, when that costs less. Pictures
    // whose pixels are newest here are copied from here.
    void copyOnto(Bitmap& sheet, const std::vector<PlacedCanvas>& pictures) override {
        std::vector<std::pair<const WebCanvas*, PlacedCanvas>> drawn;
        int x0 = sheet.width, y0 = sheet.height, x1 = 0, y1 = 0; // the box of those drawn there
        double area = 0;
        for (const PlacedCanvas& p : pictures) {
            const auto* c = dynamic_cast<const WebCanvas*>(p.canvas);
            if (!c) throw std::invalid_argument("canvas: not a web canvas");
            if (!c->newestInBrowser()) {
                copyRows(c->pixels(), sheet, p.x, p.y);
                continue;
            }
            drawn.push_back({c, p});
            x0 = std::min(x0, std::max(0, p.x)), y0 = std::min(y0, std::max(0, p.y));
            x1 = std::max(x1, std::min(sheet.width, p.x + c->width()));
            y1 = std::max(y1, std::min(sheet.height, p.y + c->height()));
            area += double(c->width()) * double(c->height());
        }
        const int w = x1 - x0, h = y1 - y0;
        if (drawn.empty() || w <= 0 || h <= 0) return;
        // A read's own cost, in pixels read: about 0.25 ms a read and 20 ns a pixel with the
        // software canvas here.
        constexpr double kReadCostInPixels = 12500;
        if (double(drawn.size()) * kReadCostInPixels + area < double(w) * double(h)) {
            for (const auto& [c, p] : drawn) copyRows(c->pixels(), sheet, p.x, p.y);
            return;
        }
        const int all = qs_js_new_canvas(w, h);
        for (const auto& [c, p] : drawn) qs_js_draw_canvas(all, c->js(), 1, 0, 0, 1, p.x - x0, p.y - y0, 0);
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        qs_js_read_pixels(all, rgba.data());
        qs_js_free_canvas(all);
        ++WebCanvas::readBacks;
        for (const auto& [c, p] : drawn) {
            const int px0 = std::max(x0, p.x), px1 = std::min(x1, p.x + c->width());
            for (int y = std::max(y0, p.y); y < std::min(y1, p.y + c->height()); ++y) {
                const uint8_t* in = rgba.data() + (size_t(y - y0) * size_t(w) + size_t(px0 - x0)) * 4;
                uint32_t* out = &sheet.at(px0, y);
                for (int x = px0; x < px1; ++x, in += 4)
                    *out++ = webPremultiply((uint32_t(in[3]) << 24) | (uint32_t(in[0]) << 16) |
                                            (uint32_t(in[1]) << 8) | uint32_t(in[2]));
            }
        }
    }
};

} // namespace

std::unique_ptr<CanvasFactory> makeWebCanvasFactory() {
    return std::make_unique<WebFactory>();
}

int webCanvasReadBacks() {
    return WebCanvas::readBacks;
}

} // namespace plat

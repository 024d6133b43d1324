// The bitmap canvas: 32-bit ARGB pictures drawn off screen at start-up and handed to the
// renderer as premultiplied bitmaps. Shapes are anti-aliased; colours passed in are straight
// (not premultiplied) 0xAARRGGBB. A backend implements Canvas, Clip and CanvasFactory
// (platform/cairo on the desktop and headless, the browser's 2D canvas on the web).
#pragma once

#include "platform/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // This map followed by `m`.
    Matrix then(const Matrix& m) const {
        return {m.a * a + m.c * b, m.b * a + m.d * b,          m.a * c + m.c * d,
                m.b * c + m.d * d, m.a * tx + m.c * ty + m.tx, m.b * tx + m.d * ty + m.ty};
    }
};

struct Point {
    double x = 0, y = 0;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct GradientStop {
    double offset = 0; // 0..1 along the gradient
    uint32_t argb = 0; // straight ARGB
};

// What a shape is filled with: one colour, or a linear or radial gradient in canvas coordinates.
struct Paint {
    enum class Kind : uint8_t { Solid, Linear, Radial };
    Kind kind = Kind::Solid;
    uint32_t argb = 0xFF000000;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // linear: from (x0, y0) to (x1, y1)
    double cx = 0, cy = 0, radius = 0;     // radial: centre and outer radius; stops run 0 at the centre
    std::vector<GradientStop> stops;

    static Paint solid(uint32_t argb) {
        Paint p;
        p.argb = argb;
        return p;
    }
    static Paint linear(double x0, double y0, double x1, double y1, std::vector<GradientStop> stops) {
        Paint p;
        p.kind = Kind::Linear;
        p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
        p.stops = std::move(stops);
        return p;
    }
    static Paint radial(double cx, double cy, double radius, std::vector<GradientStop> stops) {
        Paint p;
        p.kind = Kind::Radial;
        p.cx = cx, p.cy = cy, p.radius = radius;
        p.stops = std::move(stops);
        return p;
    }
};

struct Stroke {
    enum class Join : uint8_t { Miter, Round, Bevel };
    double width = 1;
    uint32_t argb = 0xFF000000;
    Join join = Join::Miter;
    double miterLimit = 10; // ratio of mitre length to stroke width beyond which a join is bevelled
};

// Per-channel multiply then add, on straight colour values, each result clamped to 0..255 and
// truncated towards zero.
struct ColorTransform {
    double redMultiplier = 1, greenMultiplier = 1, blueMultiplier = 1, alphaMultiplier = 1;
    double redOffset = 0, greenOffset = 0, blueOffset = 0, alphaOffset = 0;
};

// How a text is laid out: the font file, its size in pixels, colour, and an optional box.
struct TextFormat {
    enum class Align : uint8_t { Left, Center, Right };
    std::string fontFile; // path of a TrueType/OpenType file
    double size = 12;     // pixels (em size)
    uint32_t argb = 0xFF000000;
    Align align = Align::Left;
    bool wrap = false;    // word-wrap at boxWidth; one line otherwise
    double boxWidth = 0;  // width of the text box (alignment and wrapping); 0 = as wide as the text
    double boxHeight = 0; // height of the text box; 0 = as high as the text (text is clipped to it)
};

struct TextExtent {
    double width = 0;  // logical width of the laid-out text, pixels (fractional)
    double height = 0; // logical height of all its lines, pixels
};

// A library picture (vector art) that can be drawn at any transform.
class Clip {
  public:
    virtual ~Clip() = default;
    // Bounding box of what the clip draws, in its own coordinates.
    virtual Rect bounds() const = 0;
    double width() const { return bounds().width; }
    double height() const { return bounds().height; }
};

class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Shapes (anti-aliased, composited over what is there).
    virtual void fillRect(const Rect& r, const Paint& p) = 0;
    virtual void fillCircle(double cx, double cy, double radius, const Paint& p) = 0;
    virtual void fillRoundRect(const Rect& r, double cornerRadius, const Paint& p) = 0;
    // A closed polygon, filled (when `fill`) and then stroked (when `stroke`), both optional.
    virtual void drawPolygon(const std::vector<Point>& pts, const Paint* fill, const Stroke* stroke) = 0;

    // Pixels. get/set use straight 0xAARRGGBB; outside the canvas get gives 0 and set does nothing.
    virtual uint32_t getPixel(int x, int y) const = 0;
    virtual void setPixel(int x, int y, uint32_t argb) = 0;
    // Bulk access in the renderer's format (premultiplied), for per-pixel recipes.
    virtual Bitmap toBitmap() const = 0;
    virtual void writeBitmap(const Bitmap& b) = 0; // replaces the pixels; sizes must match
    virtual void applyColorTransform(const Rect& r, const ColorTransform& t) = 0;

    // Another canvas drawn over this one through a matrix; `smooth` picks bilinear sampling.
    virtual void drawCanvas(const Canvas& src, const Matrix& m, bool smooth) = 0;
    // Replaces the pixels of the rectangle at (dx, dy) with those of `src` (no blending).
    virtual void copyPixels(const Canvas& src, int dx, int dy) = 0;
    // A clip drawn through a matrix; when `clipTo` is given, nothing lands outside that rectangle
    // (in canvas coordinates).
    virtual void drawClip(const Clip& clip, const Matrix& m, bool smooth, const Rect* clipTo = nullptr) = 0;

    // Text with the box's top-left corner at (x, y); returns the laid-out extent.
    virtual TextExtent drawText(const std::string& utf8, const TextFormat& f, double x, double y) = 0;
};

// A picture for CanvasFactory::copyOnto: its canvas and the top-left corner it goes to.
struct PlacedCanvas {
    const Canvas* canvas = nullptr;
    int x = 0, y = 0;
};

class CanvasFactory {
  public:
    virtual ~CanvasFactory() = default;
    // Canvases may be made and drawn on worker threads (each canvas on one thread at a time).
    // False where they live on the main thread alone (the browser's).
    virtual bool drawsOnWorkerThreads() const { return true; }
    // Copies each canvas's pixels (premultiplied, as toBitmap gives them) onto `sheet` at its
    // place, clipped to the sheet; the places do not overlap. A backend whose pixels live
    // elsewhere (the browser's canvases) gathers them in one read instead of one a picture.
    virtual void copyOnto(Bitmap& sheet, const std::vector<PlacedCanvas>& pictures) {
        for (const PlacedCanvas& p : pictures) {
            if (!p.canvas) continue;
            copyRows(p.canvas->toBitmap(), sheet, p.x, p.y);
        }
    }
    // The rows of `from` onto `to` with their top-left corner at (x, y), clipped to `to`.
    static void copyRows(const Bitmap& from, Bitmap& to, int x, int y) {
        const int x0 = std::max(0, x), x1 = std::min(to.width, x + from.width);
        if (x0 >= x1) return;
        for (int r = std::max(0, y); r < std::min(to.height, y + from.height); ++r)
            std::memcpy(&to.at(x0, r), &from.pixels[size_t(r - y) * size_t(from.width) + size_t(x0 - x)],
                        size_t(x1 - x0) * 4);
    }
    // A canvas filled with `argb` (transparent by default). Sizes below 1 are raised to 1.
    virtual std::unique_ptr<Canvas> makeCanvas(int width, int height, uint32_t argb = 0) = 0;
    // A clip from an SVG file; nullptr when the file is missing or cannot be read as SVG.
    virtual std::shared_ptr<Clip> loadClip(const std::string& path) = 0;
    // A clip showing a copy of a canvas; its bounds are (0, 0, width, height).
    virtual std::shared_ptr<Clip> clipFromCanvas(const Canvas& c) = 0;
    // Lays out text without drawing it.
    virtual TextExtent measureText(const std::string& utf8, const TextFormat& f) = 0;
};

} // namespace plat

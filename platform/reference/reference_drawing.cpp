/*
 * Paints a display tree with cairo and reads PNG files into the same RGBA byte layout. For each
 * quad it receives, the painter copies the needed texels into a small tinted surface, maps that
 * surface onto the target through a pattern matrix and fills the quad's outline. Finished pixels
 * are then unpacked from cairo's 32-bit words. Cairo objects are released by hand, so every early
 * return after a creation has to free what exists by then.
 */
#include "platform/reference/reference_drawing.h"
#include "platform/reference/plain_reference.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace plat {

namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, 96 & 95 is 64.
// Zero and negatives are refused first.
bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Lives for one drawing. It borrows the context and the pixel callback, so both must outlive it.
struct Painter {
    cairo_t* cr = nullptr;
    const TexturePixels& pixels;
    // The pixels of each texture met in this drawing, fetched once.
    std::unordered_map<const Texture*, std::shared_ptr<const Bitmap>> seen;

    const Bitmap* bitmapOf(const Texture& t) {
        auto it = seen.find(&t);
        if (it == seen.end()) it = seen.emplace(&t, pixels(t)).first;
        const Bitmap* bm = it->second.get();
        // The texture coordinates are scaled by the texture's size and then index the bitmap, so
        // the sizes must agree. The returned pointer is owned by the map and stays valid as long
        // as the painter.
        if (!bm || bm->width != t.width || bm->height != t.height ||
            bm->pixels.size() != size_t(bm->width) * size_t(bm->height))
            return nullptr;
        return bm;
    }

    // One textured quad: corners p[0..3] (top-left, top-right, bottom-left, bottom-right) on the
    // target, the texture coordinates of the first three, the premultiplied colour bytes
    // (r, g, b, a in memory) and the opacity of the layers above.
    void quad(const Texture& tex, const double (*p)[2], const float* uv, uint32_t rgba, double alpha,
              BlendMode blend) {
        const Bitmap* bm = bitmapOf(tex);
        if (!bm) return;
        // Texel coordinates of the corners.
        const double u0 = uv[0] * tex.width, v0 = uv[1] * tex.height;
        const double u1 = uv[2] * tex.width, v2 = uv[5] * tex.height;
        // Both differences are divisors in the matrix below.
        if (u1 == u0 || v2 == v0) return;
        // The texels the quad shows, with one more on every side for the filtering at its edges.
        const int x0 = std::max(0, int(std::floor(std::min(u0, u1))) - 1);
        // min and max let flipped coordinates through. For u from 10 to 20 the columns are 9 up to
        // but not including 21, cut off at the texture's border.
        const int y0 = std::max(0, int(std::floor(std::min(v0, v2))) - 1);
        const int x1 = std::min(tex.width, int(std::ceil(std::max(u0, u1))) + 1);
        const int y1 = std::min(tex.height, int(std::ceil(std::max(v0, v2))) + 1);
        if (x1 <= x0 || y1 <= y0) return;
        const int w = x1 - x0, h = y1 - y0;
        // The texels times the colour and the opacity, as premultiplied cairo pixels.
        const double kr = (rgba & 0xFF) / 255.0 * alpha, kg = ((rgba >> 8) & 0xFF) / 255.0 * alpha;
        const double kb = ((rgba >> 16) & 0xFF) / 255.0 * alpha, ka = ((rgba >> 24) & 0xFF) / 255.0 * alpha;
        cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        const int stride = cairo_image_surface_get_stride(src);
        unsigned char* data = cairo_image_surface_get_data(src);
        // Rounds to the nearest byte and caps at 255, so a channel cannot spill into its neighbour
        // when the four are packed: 201 at 0.5 becomes 101.
        auto scale = [](uint32_t c, double k) { return uint32_t(std::min(255.0, std::floor(c * k + 0.5))); };
        for (int y = 0; y < h; ++y) {
            // Rows are stepped by the stride in bytes, which cairo chooses and which may exceed w
            // * 4.
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < w; ++x) {
                const uint32_t px = bm->at(x0 + x, y0 + y);
                row[x] = scale(px >> 24, ka) << 24 | scale((px >> 16) & 0xFF, kr) << 16 |
                         scale((px >> 8) & 0xFF, kg) << 8 | scale(px & 0xFF, kb);
            }
        }
        // Cairo must be told that the pixels were written directly, or it may use stale contents.
        cairo_surface_mark_dirty(src);
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(src);
        // Texel (s, t) lands at p0 + (s - u0) / (u1 - u0) (p1 - p0) + (t - v0) / (v2 - v0) (p2 - p0).
        const double ex = (p[1][0] - p[0][0]) / (u1 - u0), ey = (p[1][1] - p[0][1]) / (u1 - u0);
        const double fx = (p[2][0] - p[0][0]) / (v2 - v0), fy = (p[2][1] - p[0][1]) / (v2 - v0);
        cairo_matrix_t m;
        // The surface starts at texel (x0, y0), so the shift takes that offset out. With p0.x =
        // 100, u0 = 10, x0 = 9, ex = 2 and fx = 0 it is 98, and surface column 1 lands on 98 + 2 =
        // 100.
        cairo_matrix_init(&m, ex, ey, fx, fy, p[0][0] - ex * (u0 - x0) - fx * (v0 - y0),
                          p[0][1] - ey * (u0 - x0) - fy * (v0 - y0));
        // A cairo pattern matrix goes from target to surface, hence the inversion. It fails for a
        // quad squashed to a line or point, which then draws nothing.
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(pat);
            cairo_surface_destroy(src);
            return;
        }
        cairo_pattern_set_matrix(pat, &m);
        // Repeats the border texels outward, so filtering at the texture's own border does not mix
        // in transparency.
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        // Shrunk pictures of a texture with mip-maps are averaged; others are sampled bilinearly.
        const double shrink = std::min(std::hypot(ex, ey), std::hypot(fx, fy));
        const bool mips = tex.mipmaps && isPowerOfTwo(tex.width) && isPowerOfTwo(tex.height);
        cairo_pattern_set_filter(pat, mips && shrink < 0.9 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
        cairo_set_source(cr, pat);
        // Set for each quad because the context keeps the operator of the one before, and the
        // clear leaves it at SOURCE.
        cairo_set_operator(cr, blend == BlendMode::Add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
        cairo_new_path(cr);
        cairo_move_to(cr, p[0][0], p[0][1]);
        cairo_line_to(cr, p[1][0], p[1][1]);
        // Corner 3 comes before corner 2 to go round the outline; in numeric order the path would
        // cross itself.
        cairo_line_to(cr, p[3][0], p[3][1]);
        cairo_line_to(cr, p[2][0], p[2][1]);
        cairo_close_path(cr);
        cairo_fill(cr);
        // The context and the pattern hold their own references, so these calls give up only the
        // local ones.
        cairo_pattern_destroy(pat);
        cairo_surface_destroy(src);
    }
};

} // namespace

void drawReference(const Layer& root, const Viewport& viewport, int width, int height, uint32_t clearColor,
                   const TexturePixels& pixels, std::vector<uint8_t>& rgba) {
    // Done before the size check, so an empty target yields an empty buffer rather than old
    // contents.
    rgba.assign(size_t(std::max(0, width)) * size_t(std::max(0, height)) * 4, 0);
    if (width <= 0 || height <= 0) return;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, ((clearColor >> 16) & 0xFF) / 255.0, ((clearColor >> 8) & 0xFF) / 255.0,
                         (clearColor & 0xFF) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const int vw = viewport.width > 0 ? viewport.width : width,
              vh = viewport.height > 0 ? viewport.height : height;
    // Clipping comes after the clear, so the area outside the viewport still gets the clear
    // colour.
    cairo_rectangle(cr, viewport.x, viewport.y, vw, vh);
    cairo_clip(cr);
    Painter painter{cr, pixels, {}};
    forEachReferenceQuad(root, viewport.x, viewport.y, [&](const ReferenceQuad& q) {
        painter.quad(*q.texture, q.p, q.uv, q.rgba, q.alpha, q.blend);
    });
    cairo_destroy(cr);
    // Pending drawing has to reach memory before the pixels are read directly.
    cairo_surface_flush(target);
    const int stride = cairo_image_surface_get_stride(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint32_t px = row[x]; // opaque: premultiplied is straight
            uint8_t* o = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            o[0] = uint8_t(px >> 16);
            o[1] = uint8_t(px >> 8);
            o[2] = uint8_t(px);
            o[3] = 255;
        }
    }
    cairo_surface_destroy(target);
}

bool readPngRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports failure through a surface in an error state, which still has to be destroyed.
    // The output arguments are untouched in that case.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    width = cairo_image_surface_get_width(s);
    height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const cairo_format_t f = cairo_image_surface_get_format(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    rgba.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint32_t px = row[x];
            // Without an alpha channel the top byte carries no meaning, so such pixels count as
            // opaque.
            const uint32_t a = f == CAIRO_FORMAT_ARGB32 ? px >> 24 : 255;
            auto un = [a](uint32_t c) {
                // Undoes the premultiplication with rounding: c = 64 at a = 128 gives (16320 + 64)
                // / 128 = 128. Alpha 0 yields 0 instead of dividing by it, and the cap holds a
                // colour larger than its alpha within a byte.
                return uint8_t(a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0);
            };
            uint8_t* o = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            o[0] = un((px >> 16) & 0xFF);
            o[1] = un((px >> 8) & 0xFF);
            o[2] = un(px & 0xFF);
            o[3] = uint8_t(a);
        }
    }
    cairo_surface_destroy(s);
    return true;
}

} // namespace plat

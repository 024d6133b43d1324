// A 32-bit ARGB pixel buffer: what the canvas draws into and the renderer uploads.
// Pixels are stored premultiplied (0xAARRGGBB in native-endian 32-bit words), row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height premultiplied ARGB words

    Bitmap() = default;
    Bitmap(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}

    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

} // namespace plat

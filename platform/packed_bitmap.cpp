#include "platform/packed_bitmap.h"

#include <algorithm>
#include <cstring>

namespace plat {

PackedBitmap::PackedBitmap(const Bitmap& b) : width_(b.width), height_(b.height) {
    const size_t w = size_t(std::max(0, width_));
    rowStart_.reserve(size_t(std::max(0, height_)) + 1);
    // Counted first, so the runs go into one allocation of the right size.
    for (int pass = 0; pass < 2; ++pass) {
        size_t words = 0;
        rowStart_.clear();
        for (int y = 0; y < height_; ++y) {
            rowStart_.push_back(words);
            const uint32_t* row = b.pixels.data() + size_t(y) * w;
            size_t x = 0;
            while (x < w) {
                size_t skip = 0, keep = 0;
                while (x < w && row[x] == 0 && skip < 0xFFFF) ++x, ++skip;
                const size_t from = x;
                while (x < w && row[x] != 0 && keep < 0xFFFF) ++x, ++keep;
                if (pass == 1) {
                    data_.push_back(uint32_t(skip << 16 | keep));
                    data_.insert(data_.end(), row + from, row + from + keep);
                }
                words += 1 + keep;
            }
        }
        rowStart_.push_back(words);
        if (pass == 0) data_.reserve(words);
    }
}

void PackedBitmap::unpackRows(int y0, int rows, uint32_t* out) const {
    const size_t w = size_t(width_);
    for (int y = y0; y < y0 + rows; ++y, out += w) {
        const uint32_t* p = data_.data() + rowStart_[size_t(y)];
        const uint32_t* end = data_.data() + rowStart_[size_t(y) + 1];
        uint32_t* o = out;
        while (p < end) {
            const size_t skip = *p >> 16, keep = *p & 0xFFFF;
            ++p;
            std::fill(o, o + skip, 0u);
            o += skip;
            std::memcpy(o, p, keep * sizeof(uint32_t));
            o += keep, p += keep;
        }
        std::fill(o, out + w, 0u); // an empty row has no runs
    }
}

Bitmap PackedBitmap::unpack() const {
    Bitmap b(width_, height_);
    if (height_ > 0 && width_ > 0) unpackRows(0, height_, b.pixels.data());
    return b;
}

} // namespace plat

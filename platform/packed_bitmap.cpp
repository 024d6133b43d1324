/*
 * Packs a bitmap row by row into runs and unpacks it again bit for bit. Each run word carries two
 * 16-bit counts, pixels to skip and pixels to keep, with the kept ones right behind it; the row
 * starts let a band of rows be unpacked without reading those above. A pixel is skipped only when
 * its whole word is 0, so colour left under zero alpha survives.
 */
#include "platform/packed_bitmap.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// The first pixel from x on (before `end`) that is not transparent; the space between the
// pictures of a sheet is crossed eight pixels at a time.
size_t nextFilled(const uint32_t* row, size_t x, size_t end) {
    while (x + 8 <= end && (row[x] | row[x + 1] | row[x + 2] | row[x + 3] | row[x + 4] | row[x + 5] |
                            row[x + 6] | row[x + 7]) == 0)
        x += 8;
    while (x < end && row[x] == 0) ++x;
    return x;
}

size_t nextClear(const uint32_t* row, size_t x, size_t end) {
    while (x < end && row[x] != 0) ++x;
    return x;
}

} // namespace

PackedBitmap::PackedBitmap(const Bitmap& b) : width_(b.width), height_(b.height) {
    const size_t w = size_t(std::max(0, width_));
    const size_t most = 0xFFFF; // pixels a run word counts at most, skipped or kept
    rowStart_.reserve(size_t(std::max(0, height_)) + 1);
    // Counted first, so the runs go into one allocation of the right size.
    for (int pass = 0; pass < 2; ++pass) {
        size_t words = 0;
        rowStart_.clear();
        // The first pass writes nothing through out; data_ gets its size only at that pass's end.
        uint32_t* out = data_.data();
        for (int y = 0; y < height_; ++y) {
            rowStart_.push_back(words);
            const uint32_t* row = b.pixels.data() + size_t(y) * w;
            size_t x = 0;
            while (x < w) {
                // Every turn moves x on by at least one pixel, as the pixel at x is either skipped
                // or kept. Both counts stop at 65535: a clear row of 100000 pixels becomes two
                // runs, skipping 65535 and then 34465, neither keeping any.
                const size_t from = nextFilled(row, x, std::min(w, x + most));
                const size_t to = nextClear(row, from, std::min(w, from + most));
                const size_t skip = from - x, keep = to - from;
                if (pass == 1) {
                    *out++ = uint32_t(skip << 16 | keep);
                    std::memcpy(out, row + from, keep * sizeof(uint32_t));
                    out += keep;
                }
                words += 1 + keep;
                x = to;
            }
        }
        rowStart_.push_back(words);
        if (pass == 0) data_.resize(words);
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
        // Runs accepted by fromRuns may also stop short of the width; the pixels after them are
        // clear.
        std::fill(o, out + w, 0u); // an empty row has no runs
    }
}

std::optional<PackedBitmap> PackedBitmap::fromRuns(int width, int height, std::vector<size_t> rowStarts,
                                                   std::vector<uint32_t> runs) {
    if (width < 0 || height < 0 || rowStarts.size() != size_t(height) + 1 || rowStarts.front() != 0 ||
        rowStarts.back() != runs.size())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        size_t at = rowStarts[size_t(y)], x = 0;
        const size_t end = rowStarts[size_t(y) + 1];
        if (end < at) return std::nullopt;
        while (at < end) {
            const size_t skip = runs[at] >> 16, keep = runs[at] & 0xFFFF;
            ++at;
            x += skip + keep;
            // A row may end early but not late: at width 5, a run of skip 2 and keep 2 brings x to
            // 4 and is accepted, while keep 4 gives 6 and fails.
            if (x > size_t(width) || keep > end - at) return std::nullopt;
            at += keep;
        }
    }
    PackedBitmap p;
    p.width_ = width;
    p.height_ = height;
    p.rowStart_ = std::move(rowStarts);
    p.data_ = std::move(runs);
    return p;
}

Bitmap PackedBitmap::unpack() const {
    Bitmap b(width_, height_);
    // A negative width would become a huge size_t in unpackRows.
    if (height_ > 0 && width_ > 0) unpackRows(0, height_, b.pixels.data());
    return b;
}

} // namespace plat

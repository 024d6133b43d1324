// A bitmap kept small and exact: each row as runs of transparent pixels, which are left out, and
// runs of the other pixels, which are kept as they are. An atlas sheet is mostly transparent
// space between its pictures, so its pixels take a fraction of the plain bitmap's bytes.
#pragma once

#include "platform/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plat {

class PackedBitmap {
  public:
    explicit PackedBitmap(const Bitmap& b);

    int width() const { return width_; }
    int height() const { return height_; }
    // Rows y0 .. y0 + rows - 1 (inside the bitmap) written to `out`, width() words a row.
    void unpackRows(int y0, int rows, uint32_t* out) const;
    Bitmap unpack() const;
    size_t bytes() const {
        return data_.capacity() * sizeof(uint32_t) + rowStart_.capacity() * sizeof(size_t);
    }

    // The runs as they are kept, for writing them out and reading them back: where each row
    // starts in runs() (one entry a row, and one past the last row), and the run words with the
    // pixels they keep.
    const std::vector<size_t>& rowStarts() const { return rowStart_; }
    const std::vector<uint32_t>& runs() const { return data_; }
    // The bitmap those runs keep; nullopt when they do not make a width x height bitmap (a row
    // whose runs pass its end or the data's, rows out of order, sides out of range).
    static std::optional<PackedBitmap> fromRuns(int width, int height, std::vector<size_t> rowStarts,
                                                std::vector<uint32_t> runs);

  private:
    PackedBitmap() = default;

    int width_ = 0, height_ = 0;
    // A row is a list of runs, each one word (transparent pixels skipped << 16 | pixels kept)
    // followed by the kept pixels; rowStart_[y] is where row y begins in data_.
    std::vector<uint32_t> data_;
    std::vector<size_t> rowStart_;
};

} // namespace plat

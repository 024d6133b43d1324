// Rectangle packer of the atlas: places rectangles in a bin at whole pixels, never overlapping
// and never closer than the spacing to each other (the bin's edges need no spacing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RectPacker {
  public:
    struct Placed {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t id = 0;
    };

    RectPacker(int32_t width, int32_t height, int32_t spacing);
    void insert(int32_t width, int32_t height, int32_t id);
    int32_t pack(); // places what fits; returns how many rectangles were placed
    int32_t numPlaced() const { return int32_t(placed_.size()); }
    const Placed& placed(int32_t i) const { return placed_[size_t(i)]; }

  private:
    struct Wanted {
        int32_t width, height, id;
    };
    int32_t width_, height_, spacing_;
    std::vector<Wanted> wanted_;
    std::vector<Placed> placed_;
};

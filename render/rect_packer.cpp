// The packer over stb_rect_pack. Every rectangle is grown by the spacing on its right and bottom
// and the bin by the same amount, so neighbours keep the spacing between them while a rectangle
// as large as the bin still fits alone.
#include "render/rect_packer.h"

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

RectPacker::RectPacker(int32_t width, int32_t height, int32_t spacing)
    : width_(width), height_(height), spacing_(spacing < 0 ? 0 : spacing) {}

void RectPacker::insert(int32_t width, int32_t height, int32_t id) {
    wanted_.push_back({width, height, id});
}

int32_t RectPacker::pack() {
    placed_.clear();
    const int binW = width_ + spacing_, binH = height_ + spacing_;
    std::vector<stbrp_node> nodes(size_t(binW > 0 ? binW : 1));
    stbrp_context ctx;
    stbrp_init_target(&ctx, binW, binH, nodes.data(), int(nodes.size()));
    std::vector<stbrp_rect> rects;
    rects.reserve(wanted_.size());
    for (size_t i = 0; i < wanted_.size(); ++i) {
        const Wanted& w = wanted_[i];
        stbrp_rect r{};
        r.id = int(i);
        // A rectangle that cannot fit the bin is given a size the packer rejects outright.
        const bool fits = w.width >= 0 && w.height >= 0 && w.width <= width_ && w.height <= height_;
        r.w = fits ? w.width + spacing_ : binW + 1;
        r.h = fits ? w.height + spacing_ : binH + 1;
        rects.push_back(r);
    }
    if (!rects.empty()) stbrp_pack_rects(&ctx, rects.data(), int(rects.size()));
    for (const auto& r : rects) {
        if (!r.was_packed) continue;
        const Wanted& w = wanted_[size_t(r.id)];
        placed_.push_back({r.x, r.y, w.width, w.height, w.id});
    }
    return numPlaced();
}

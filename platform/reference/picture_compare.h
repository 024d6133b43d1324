// Two pictures of the same frame compared the way a person would: after a slight blur (so the
// rasterisers' different anti-aliasing of an edge counts little), a pixel differs when a channel
// is off by more than a tolerance, and the pictures differ when a patch of such pixels is found
// (a pixel whose eight neighbours differ too), or too many scattered ones. A thin line along an
// edge passes; a missing, extra or stale picture, even a single letter, does not.
#pragma once

#include <string>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct PictureDiff {
    int differing = 0;          // pixels off by more than the tolerance
    int patch = 0;              // of those, the ones inside a patch
    int worst = 0;              // largest channel difference
    int x = -1, y = -1;         // a pixel of the largest patch area found first (-1: none)
    std::vector<uint8_t> image; // RGBA: the first picture darkened, differing pixels red, patches yellow
};

struct PictureTolerance {
    int channel = 24;         // per channel, after the blur, out of 255
    int patch = 2;            // pixels inside patches allowed
    double scattered = 0.001; // share of the pixels allowed to differ
};

inline std::vector<int> blurred(const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<int> out(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                        sum += rgba[(size_t(yy) * size_t(w) + size_t(xx)) * 4 + size_t(c)];
                        ++n;
                    }
                out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = sum / n;
            }
    return out;
}

inline PictureDiff comparePictures(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h,
                                   const PictureTolerance& tol = {}) {
    PictureDiff d;
    const std::vector<int> ba = blurred(a, w, h), bb = blurred(b, w, h);
    std::vector<uint8_t> bad(size_t(w) * size_t(h), 0);
    for (size_t i = 0; i < bad.size(); ++i) {
        int m = 0;
        for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(ba[i * 3 + size_t(c)] - bb[i * 3 + size_t(c)]));
        d.worst = std::max(d.worst, m);
        if (m > tol.channel) {
            bad[i] = 1;
            ++d.differing;
        }
    }
    d.image.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            bool inPatch = bad[i] && x > 0 && y > 0 && x + 1 < w && y + 1 < h;
            for (int dy = -1; inPatch && dy <= 1; ++dy)
                for (int dx = -1; inPatch && dx <= 1; ++dx) inPatch = bad[i + size_t(dy * w + dx)];
            uint8_t* o = &d.image[i * 4];
            for (int c = 0; c < 3; ++c) o[c] = uint8_t(a[i * 4 + size_t(c)] / 3);
            o[3] = 255;
            if (inPatch) {
                o[0] = 255, o[1] = 255, o[2] = 0;
                if (d.patch++ == 0) d.x = x, d.y = y;
            } else if (bad[i]) {
                o[0] = 255, o[1] = 0, o[2] = 0;
            }
        }
    return d;
}

inline bool samePicture(const PictureDiff& d, int w, int h, const PictureTolerance& tol = {}) {
    return d.patch <= tol.patch && d.differing <= int(tol.scattered * w * h);
}

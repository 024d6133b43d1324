// The parts of a picture's quad that can show: the quad is cut into bands of texels and each band
// keeps only what lies within reach of the picture's ink and outside the discs that opaque
// pictures drawn over it cover wholly. The parts keep the quad's own texture mapping
// (QuadBatch::addQuadPart), so what is drawn of a picture is drawn as before; what is left out
// is either empty of ink or hidden under something opaque.
//
// Bands run along the picture's own u axis. Two bands meet on a line of constant v, which a
// picture drawn unturned keeps exactly straight on the screen whatever the parts' ends are, so
// the parts leave no pixel out and draw none twice; a turned picture should not be cut this way.
#pragma once

#include <algorithm>
#include <cmath>

namespace hidden_parts {

// A disc in a picture's texels (0 at its top-left corner).
struct Disc {
    double x = 0, y = 0, r = 0;
};

// The texels a sample reads around its point, at the mip level a picture drawn with `rho`
// texels a pixel may be read from (mip-maps made by halving, read bilinearly at the nearest
// level; a GPU's measure of rho may exceed the exact one by up to sqrt 2), and the cut edge's
// share of a pixel a multisampled target colours from its centre: how far inside an opaque disc a
// point must lie to read nothing but opaque texels, and how far outside the ink to read none.
inline double reach(double rho) {
    const double bound = rho * std::sqrt(2.0);
    const double level = bound > 1 ? std::ceil(std::log2(bound)) : 0;
    const double block = std::ldexp(1.0, int(level));
    return 2 * block * std::sqrt(2.0) + 0.75 * rho + 0.5;
}

// Calls part(u0, v0, u1, v1) for each part of the texels [0, w) x [0, h) to draw: bands of `band`
// texels; in each, the chord of `ink` (everything the picture can show there lies within it)
// less the chords of `covers` that hold for the whole band. Returns false, calling nothing,
// when the parts would cover more than `worth` of the quad, or be more than a quad is worth
// cutting into: the quad is then better drawn whole.
// Texels a part is wide at the least, and the least hidden stretch worth leaving out.
constexpr double kMinPart = 8;

template <class Part>
bool uncovered(double w, double h, const Disc& ink, const Disc* covers, int n, double band, double worth,
               Part part) {
    constexpr int kMostCovers = 16, kMostParts = 48;
    struct Span {
        double a, b;
    };
    struct Piece {
        double u0, v0, u1, v1;
    };
    Piece parts[kMostParts];
    int count = 0;
    double area = 0;
    for (double v0 = 0; v0 < h; v0 += band) {
        const double v1 = std::min(h, v0 + band);
        // The ink's chord at the band's widest.
        const double near = ink.y < v0 ? v0 - ink.y : ink.y > v1 ? ink.y - v1 : 0;
        if (near >= ink.r) continue;
        const double half = std::sqrt(ink.r * ink.r - near * near);
        const double lo = std::max(0.0, ink.x - half), hi = std::min(w, ink.x + half);
        if (!(hi > lo)) continue;
        // The covers' chords at the band's narrowest, in order.
        Span spans[kMostCovers];
        int k = 0;
        for (int i = 0; i < n && k < kMostCovers; ++i) {
            const Disc& c = covers[i];
            const double far = std::max(std::abs(v0 - c.y), std::abs(v1 - c.y));
            if (!(far < c.r)) continue;
            const double hw = std::sqrt(c.r * c.r - far * far);
            if (c.x + hw <= lo || c.x - hw >= hi) continue;
            const Span sp{c.x - hw, c.x + hw};
            int at = k++;
            while (at > 0 && spans[at - 1].a > sp.a) {
                spans[at] = spans[at - 1];
                --at;
            }
            spans[at] = sp;
        }
        // What shows of the band, in order.
        Span keep[kMostCovers + 1];
        int m = 0;
        double x = lo;
        for (int i = 0; i <= k && x < hi; ++i) {
            // The next hidden stretch (merged with those it overlaps), or the chord's end.
            double a = hi, b = hi;
            if (i < k) {
                a = spans[i].a, b = spans[i].b;
                while (i + 1 < k && spans[i + 1].a <= b) b = std::max(b, spans[++i].b);
            }
            a = std::min(a, hi);
            if (a > x) keep[m++] = {x, a};
            x = std::max(x, b);
        }
        // A narrow part would be drawn from the corners of a small triangle, whose texture
        // mapping the GPU works out less exactly (its mip level, its texel steps): a part takes
        // the hidden stretch beside it (drawing more than shows, never twice) until it is wide
        // enough, and a narrow hidden stretch is drawn over.
        int kept = 0;
        for (int i = 0; i < m; ++i) {
            if (kept > 0 && keep[i].a - keep[kept - 1].b < kMinPart) {
                keep[kept - 1].b = keep[i].b;
                continue;
            }
            keep[kept++] = keep[i];
        }
        for (int i = 0; i < kept; ++i) {
            Span& p = keep[i];
            if (p.b - p.a >= kMinPart) continue;
            const double left = i > 0 ? keep[i - 1].b : 0, right = i + 1 < kept ? keep[i + 1].a : w;
            p.b = std::min(right, p.a + kMinPart);
            p.a = std::max(left, p.b - kMinPart);
        }
        for (int i = 0; i < kept; ++i) {
            if (count == kMostParts) return false;
            parts[count++] = {keep[i].a, v0, keep[i].b, v1};
            area += (keep[i].b - keep[i].a) * (v1 - v0);
        }
    }
    if (area > worth * w * h) return false;
    for (int i = 0; i < count; ++i) part(parts[i].u0, parts[i].v0, parts[i].u1, parts[i].v1);
    return true;
}

} // namespace hidden_parts

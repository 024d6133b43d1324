// The own snake's prediction in the web build (WebAssembly, run by Node): it replays a recording
// the native room made (tests/net/test_prediction.cpp writes it) and prints, as one JSON line, how
// far its predictions land from where the native room put the snake. The two builds' sine and
// cosine tables may differ in a last bit, so the goal here is a bound, not equality.
//   node prediction_check.js RECORDING
#include "net/codec.h"
#include "net/mirror.h"
#include "net/prediction.h"
#include "world/snake.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Step {
    double heading = 0;
    uint8_t boost = 0;
    uint32_t seq = 0, tick = 0;
    double x = 0, y = 0, ang = 0;
    std::vector<uint8_t> packet;
};

bool read(std::FILE* f, void* p, size_t n) {
    return std::fread(p, 1, n, f) == n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 2;
    uint32_t n = 0;
    if (!read(f, &n, 4) || n > 100000) return 2;
    std::vector<Step> steps(n);
    for (Step& s : steps) {
        uint32_t bytes = 0;
        if (!read(f, &s.heading, 8) || !read(f, &s.boost, 1) || !read(f, &s.seq, 4) || !read(f, &s.tick, 4) ||
            !read(f, &s.x, 8) || !read(f, &s.y, 8) || !read(f, &s.ang, 8) || !read(f, &bytes, 4) ||
            bytes > (1u << 20))
            return 2;
        s.packet.resize(bytes);
        if (!read(f, s.packet.data(), bytes)) return 2;
    }
    std::fclose(f);

    net::Mirror mirror;
    mirror.reset(1778);
    net::OwnPrediction p;
    net::ServerPacket packet;
    double worst = 0;
    long compared = 0, refused = 0;
    const size_t ahead = 6;
    for (size_t i = 0; i + ahead < steps.size(); ++i) {
        if (net::decodeServer(steps[i].packet.data(), steps[i].packet.size(), packet) != net::Error::None ||
            mirror.apply(packet) != net::Error::None) {
            ++refused;
            continue;
        }
        if (i < 40 || !mirror.has_own) continue;
        p.reset();
        for (size_t k = 0; k <= i + ahead; ++k) {
            if (std::isnan(steps[k].heading)) continue;
            p.sent(steps[k].seq, double(steps[k].tick), headingToWire(steps[k].heading),
                   steps[k].boost ? net::kButtonBoost : 0);
        }
        p.confirm(mirror.tick, mirror.own, mirror.own_snake);
        const MyVonk& s = p.at(double(steps[i + ahead].tick), 0, 0);
        worst = std::fmax(worst, std::hypot(s.xx - steps[i + ahead].x, s.yy - steps[i + ahead].y));
        ++compared;
    }
    std::printf("{\"compared\":%ld,\"refused\":%ld,\"worst\":%.9g}\n", compared, refused, worst);
    return 0;
}

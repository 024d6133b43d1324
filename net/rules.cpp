// The rules hash (net/rules.h).
#include "net/rules.h"

#include "net/protocol.h"
#include "world/room.h"
#include "world/world.h"

#include <cstring>

namespace net {

namespace {

struct Fnv {
    uint32_t h = 2166136261u;
    void byte(uint8_t b) {
        h ^= b;
        h *= 16777619u;
    }
    // Shifts take the low byte first, so the hash is the same whatever the machine's byte order.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
    }
    // Hashes the exact bits, so a difference in the last place already changes the result.
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(uint32_t(bits));
        u32(uint32_t(bits >> 32));
    }
};

} // namespace

uint32_t rulesHash(World& w, uint32_t world_ticks, uint32_t tick_ns) {
    Fnv f;
    f.u32(kRulesRevision);
    f.u32(world_ticks);
    f.u32(tick_ns);
    for (double v : {w.msl, w.nsp1, w.nsp2, w.nsp3, w.spangdv, w.mamu, w.cst, w.bsep, w.mscps}) f.f64(v);
    f.u32(uint32_t(w.sector_size));
    // The size rule at every length: scale, turning factor and speeds follow from it.
    MyVonk s;
    // A table size that is zero, negative, NaN or at least 100000 falls back to 411, which keeps
    // the cast in range and the loop bounded.
    const int32_t top = w.mscps > 0 && w.mscps < 100000 ? int32_t(w.mscps) : 411;
    for (int32_t k = 0; k <= top; ++k) {
        s.sct = k;
        w.applySizeRule(s);
        for (double v : {s.sc, s.scang, s.normal_speed, s.ssp, s.fsp, s.lsz}) f.f64(v);
    }
    return f.h;
}

uint32_t roomRulesHash() {
    // Computed on the first call only; later calls return the stored number without setting up
    // another world.
    static const uint32_t hash = [] {
        World w;
        Room::setUpWorld(w);
        return rulesHash(w, Room::kWorldTicks, kTickNs);
    }();
    return hash;
}

} // namespace net

// Fuzzes the decoders of the wire messages with any bytes: the first byte picks the decoder
// (even: a client message as the server reads it, odd: server packets as a client reads them),
// the rest is the message. Whatever decodes must encode again to bytes that decode to the same
// thing (the decoder took nothing the encoder cannot say), and nothing may read out of bounds.
// With bit 1 of the first byte set, the rest is a run of packets, each after its u16 length,
// applied one after the other to a client's mirror, which must refuse what does not fit and
// stay sound.
#include "net/codec.h"
#include "net/mirror.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void encodeAgain(net::Writer& w, net::ServerPacket& p) {
    if (p.has_welcome) encode(w, p.welcome);
    if (p.has_reject) encode(w, p.reject);
    if (p.has_tick) encode(w, p.tick);
    for (const net::Leave& l : p.leaves) encode(w, l);
    for (size_t i = 0; i < p.enter_count; ++i) encode(w, p.enters[i]);
    if (p.has_top) encode(w, p.top);
    if (p.has_kill) encode(w, p.kill);
    if (p.has_death) encode(w, p.death);
    if (p.has_time) encode(w, p.time);
}

void encodeAgain(net::Writer& w, const net::ClientMessage& m) {
    switch (m.type) {
    case net::MsgType::Hello:
        encode(w, m.hello);
        break;
    case net::MsgType::Input:
        encode(w, m.input);
        break;
    case net::MsgType::TimeAsk:
        encode(w, m.time);
        break;
    default:
        fail("a client message of a server type");
    }
}

// What a mirror holds is sound whatever it was sent: bodies within their bound and counted
// right, pellets sorted and each once, every coordinate finite.
void checkMirror(const net::Mirror& m) {
    const auto body = [](const net::MirrorSnake& s) {
        if (s.pts.size() > net::kMaxMirrorPoints) fail("a body past its bound");
        uint32_t live = 0;
        for (const net::MirrorPoint& p : s.pts) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) fail("a point not finite");
            live += !p.dying;
        }
        if (live != s.live) fail("the living points are miscounted");
    };
    body(m.own_snake);
    for (const net::MirrorSnake& s : m.slots) body(s);
    for (size_t i = 1; i < m.pellets.size(); ++i)
        if (m.pellets[i - 1].id >= m.pellets[i].id) fail("pellets out of order or twice");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data, --size;
    if ((mode & 1) && (mode & 2)) {
        net::Mirror mirror(uint16_t(net::kMinAspect + mode * 10));
        static net::ServerPacket p;
        while (size >= 2) {
            const size_t n = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
            data += 2, size -= 2;
            if (net::decodeServer(data, n, p) == net::Error::None) {
                mirror.apply(p);
                checkMirror(mirror);
            }
            data += n, size -= n;
        }
    } else if (mode & 1) {
        static net::ServerPacket p, q; // reused, as a client reuses its packet
        if (net::decodeServer(data, size, p) != net::Error::None) return 0;
        net::Writer a, b;
        encodeAgain(a, p);
        if (a.size() > net::kMaxServerPacket) return 0; // a packet at its limit may grow by wide steps
        if (net::decodeServer(a.bytes.data(), a.size(), q) != net::Error::None)
            fail("a packet written again does not decode");
        encodeAgain(b, q);
        if (a.bytes != b.bytes) fail("a packet written again decodes to something else");
    } else {
        net::ClientMessage m, n;
        if (net::decodeClient(data, size, m) != net::Error::None) return 0;
        net::Writer a;
        encodeAgain(a, m);
        if (a.bytes.size() != size || std::memcmp(a.bytes.data(), data, size) != 0)
            fail("a client message written again differs");
        if (net::decodeClient(a.bytes.data(), a.size(), n) != net::Error::None)
            fail("a client message written again does not decode");
    }
    return 0;
}

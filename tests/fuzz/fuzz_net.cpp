// Fuzzes the decoders of the wire messages with any bytes: the first byte picks the decoder
// (even: a client message as the server reads it, odd: a server packet as a client reads it),
// the rest is the message. Whatever decodes must encode again to bytes that decode to the same
// thing (the decoder took nothing the encoder cannot say), and nothing may read out of bounds.
#include "net/codec.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool server = data[0] & 1;
    ++data, --size;
    if (server) {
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

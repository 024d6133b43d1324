// The one encoder and decoder of the wire messages (net/protocol.h, docs/protocol.md), shared by
// the server and both clients. Little-endian, hand-packed, no padding.
//
// Encoding appends to a Writer whose buffer keeps its capacity, so a server that reuses one
// Writer a client allocates nothing once it has grown. Decoding trusts nothing: every length is
// checked against the bytes left, every field against its range, and a failure is a returned
// Error (never an exception, a read past the end or undefined behaviour). A packet that fails
// to decode is refused whole; what the decoder wrote into the output by then is not meaningful.
#pragma once

#include "net/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

enum class Error : uint8_t {
    None = 0,
    Empty,       // no bytes
    TooLong,     // the message is past its size limit
    Truncated,   // it ended inside a field
    UnknownType, // a type byte no message has
    Version,     // a HELLO of another protocol number (what follows it is not read)
    BadName,     // a name of broken UTF-8, with control characters, or too long
    BadField,    // a field out of its range
    Duplicate,   // a second message of a kind a packet holds once, or a slot twice
    Trailing,    // bytes left after a client message
    Misplaced,   // a client message in a server packet or the other way round
    Unknown,     // a slot not in use or a pellet not known to the receiver (net/mirror.h)
};
const char* errorName(Error e);

// Little-endian appending to a byte buffer.
class Writer {
  public:
    std::vector<uint8_t> bytes;

    void clear() { bytes.clear(); }
    size_t size() const { return bytes.size(); }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void i8(int8_t v) { u8(uint8_t(v)); }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f64(double v);
    void str8(const std::string& s); // length byte, then the bytes (cut to 255)
    void raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

// Bounds-checked little-endian reading. A read past the end sets `failed` and gives 0; callers
// check `failed` (or `ok()`) before trusting what they read.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool ok() const { return !failed; }
    size_t left() const { return n_ - at_; }
    bool atEnd() const { return at_ == n_; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t i8() { return int8_t(u8()); }
    int16_t i16() { return int16_t(u16()); }
    int32_t i32() { return int32_t(u32()); }
    double f64();
    bool bytes(uint8_t* out, size_t n);
    bool text(std::string& out, size_t n); // n bytes as they are
    bool failed = false;

  private:
    bool need(size_t k);
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// Whether `s` is a name the protocol carries: valid UTF-8 (no overlong forms, no surrogates),
// no control characters (C0, DEL, C1), at most kMaxNameChars code points and kMaxNameBytes bytes.
bool validName(const std::string& s);
// The longest start of `s` that is a valid name with what is not allowed dropped: broken
// sequences and control characters removed, then cut to kMaxNameChars code points.
std::string cleanName(const std::string& s);

// ---- client to server: one message a WebSocket message ----
void encode(Writer& w, const Hello& m);
void encode(Writer& w, const Input& m);
void encode(Writer& w, const TimeAsk& m);
Error decodeClient(const uint8_t* data, size_t size, ClientMessage& out);

// ---- server to client: a packet is any messages appended one after the other ----
void encode(Writer& w, const Welcome& m);
void encode(Writer& w, const Reject& m);
void encode(Writer& w, const Tick& m);
// The body goes as whole-unit steps from the head towards the tail, each taken from the point
// the receiver rebuilds (so rounding never adds up: each point is within 0.5 units a side of
// the one given). `m.points` becomes what the receiver rebuilds.
void encode(Writer& w, Enter& m);
void encode(Writer& w, const Leave& m);
void encode(Writer& w, const Top& m);
void encode(Writer& w, const Kill& m); // the first kMaxVictims victims
void encode(Writer& w, const Death& m);
void encode(Writer& w, const TimeReply& m);
Error decodeServer(const uint8_t* data, size_t size, ServerPacket& out);

// Bytes an ENTER of `points` points and a `name_bytes`-byte name takes at most (the view's
// budget counts with it before it encodes).
size_t enterBytesAtMost(size_t points, size_t name_bytes);

// Wire units.
inline int32_t toQuarter(double v) { // world units to quarter units, rounded, clamped to the range
    const double q = v * 4;
    if (!(q > -double(kMaxQuarter))) return -kMaxQuarter; // NaN too
    if (q > double(kMaxQuarter)) return kMaxQuarter;
    return int32_t(q < 0 ? q - 0.5 : q + 0.5);
}
inline double fromQuarter(int32_t q) {
    return double(q) * 0.25;
}
uint8_t headingToByte(double radians); // 256 steps to a turn
double headingFromByte(uint8_t steps);

} // namespace net

// The encoder and decoder of the wire messages. Each message's layout is written once here, in
// an encode and a read function side by side, in the order of docs/protocol.md.
#include "net/codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace net {

const char* errorName(Error e) {
    switch (e) {
    case Error::None:
        return "none";
    case Error::Empty:
        return "empty";
    case Error::TooLong:
        return "too long";
    case Error::Truncated:
        return "truncated";
    case Error::UnknownType:
        return "unknown type";
    case Error::Version:
        return "version";
    case Error::BadName:
        return "bad name";
    case Error::BadField:
        return "bad field";
    case Error::Duplicate:
        return "duplicate";
    case Error::Trailing:
        return "trailing bytes";
    case Error::Misplaced:
        return "misplaced";
    case Error::Unknown:
        return "unknown slot or pellet";
    }
    // Reached for a value outside the enumeration, such as one cast from a number, so the caller
    // gets a printable string here too.
    return "?";
}

// ---- Writer and Reader ----

void Writer::u16(uint16_t v) {
    // Shifting fixes the byte order whatever the host's own is: 0x1234 goes out as 34 12.
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    raw(b, 2);
}
void Writer::u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    raw(b, 4);
}
void Writer::u64(uint64_t v) {
    // The low half goes first, which together with u32 makes all eight bytes little-endian.
    // Reader::u64 takes the halves in the same order.
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}
void Writer::f64(double v) {
    uint64_t bits;
    // Copying the bits moves the double unchanged, with no rounding, and avoids the undefined
    // behaviour of reading it through a pointer of another type.
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
}
void Writer::str8(const std::string& s) {
    // The same n feeds the length byte and the copy, so the two agree for a longer string too: 300
    // bytes go out as a length of 255 and 255 bytes.
    const size_t n = std::min<size_t>(s.size(), 255);
    u8(uint8_t(n));
    raw(reinterpret_cast<const uint8_t*>(s.data()), n);
}

// Failure sticks: once a read has run past the end, later reads fail as well, even short ones that
// would fit. This lets a caller read a run of fields and test ok() once afterwards. The position
// does not move on failure, and comparing with left() avoids a sum of position and length that
// could overflow.
bool Reader::need(size_t k) {
    if (failed || left() < k) {
        failed = true;
        return false;
    }
    return true;
}
uint8_t Reader::u8() {
    return need(1) ? p_[at_++] : 0;
}
uint16_t Reader::u16() {
    if (!need(2)) return 0;
    const uint16_t v = uint16_t(p_[at_] | p_[at_ + 1] << 8);
    at_ += 2;
    return v;
}
uint32_t Reader::u32() {
    if (!need(4)) return 0;
    const uint32_t v = uint32_t(p_[at_]) | uint32_t(p_[at_ + 1]) << 8 | uint32_t(p_[at_ + 2]) << 16 |
                       uint32_t(p_[at_ + 3]) << 24;
    at_ += 4;
    return v;
}
uint64_t Reader::u64() {
    // Two separate statements fix the order of the reads. In a single expression the compiler
    // could call the two u32() in either order and swap the halves.
    const uint64_t lo = u32();
    const uint64_t hi = u32();
    return lo | hi << 32;
}
double Reader::f64() {
    const uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
bool Reader::bytes(uint8_t* out, size_t n) {
    // On failure the destination keeps its old contents, unlike the number reads, which return 0.
    // Callers therefore have to look at the result or at ok().
    if (!need(n)) return false;
    std::memcpy(out, p_ + at_, n);
    at_ += n;
    return true;
}
bool Reader::text(std::string& out, size_t n) {
    if (!need(n)) return false;
    out.assign(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    return true;
}

// ---- names ----

namespace {

// The code point starting at s[i] and its length in bytes, or a length of 0 for a broken,
// overlong or surrogate sequence.
size_t nextCodePoint(const std::string& s, size_t i, uint32_t& cp) {
    const auto at = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t b = at(i);
    size_t len;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // The lead byte gives the length and the top bits of the value, and min is the smallest
        // value that needs this length. The bytes C3 A9 start with 3, and 3 << 6 | 0x29 gives
        // 0xE9.
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the string is refused without
    // reading past it.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const uint8_t c = at(i + k);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // A value below min was written longer than needed: C0 80 decodes to 0, under 0x80, and is
    // refused. This leaves one accepted spelling for each code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// This takes a decoded code point, not a byte. Bytes from 0x80 to 0x9F are ordinary parts of
// longer sequences, and only a code point in that range is a control character.
bool isControl(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

} // namespace

// Both limits hold at once, bytes and code points, since a code point takes one to four bytes. An
// empty string passes.
bool validName(const std::string& s) {
    if (s.size() > kMaxNameBytes) return false;
    size_t chars = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        const size_t len = nextCodePoint(s, i, cp);
        if (len == 0 || isControl(cp)) return false;
        i += len;
        if (++chars > kMaxNameChars) return false;
    }
    return true;
}

std::string cleanName(const std::string& s) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < s.size() && chars < kMaxNameChars;) {
        uint32_t cp;
        const size_t len = nextCodePoint(s, i, cp);
        // Moving on by a single byte lets the very next one start a good sequence. In the bytes C3
        // 41 the first is dropped and the letter A is kept.
        if (len == 0) {
            ++i; // a broken byte is dropped
            continue;
        }
        // A control character is skipped whole and does not use up any of the kMaxNameChars.
        if (!isControl(cp)) {
            out.append(s, i, len);
            ++chars;
        }
        i += len;
    }
    return out;
}

// ---- wire units ----

uint8_t headingToByte(double radians) {
    // Infinity and NaN have to go first, as converting a NaN to an integer further down would be
    // undefined.
    if (!std::isfinite(radians)) return 0;
    double t = std::fmod(radians / 6.283185307179586, 1.0);
    // fmod keeps the sign of its input, so negative angles are moved up by a turn. A quarter turn
    // backwards gives -0.25, then 0.75, and ends as step 192.
    if (t < 0) t += 1;
    // Rounding can reach 256 just below a full turn, and the mask wraps that to step 0, the same
    // direction. A t of 0.999 gives 255.744, which becomes 256 and then 0.
    return uint8_t(int32_t(t * 256 + 0.5) & 0xFF);
}
double headingFromByte(uint8_t steps) {
    // The result stays below a full turn, since the largest step is 255. Step 64 gives a quarter
    // turn, about 1.571.
    return double(steps) * (6.283185307179586 / 256);
}

namespace {

bool inRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
} // false for NaN

// ---- client messages ----

// A name: its length byte, then that many bytes of a valid name.
Error readName(Reader& r, std::string& out) {
    const size_t n = r.u8();
    if (!r.ok()) return Error::Truncated;
    // The length is judged before any name byte is read, so an oversized claim is BadName even
    // when the bytes are not there.
    if (n > kMaxNameBytes) return Error::BadName;
    if (!r.text(out, n)) return Error::Truncated;
    return validName(out) ? Error::None : Error::BadName;
}

// A bad name does not stop the reading: it is held in e while the remaining fields are read.
// decodeClient tests r.ok() before e, so a message that has a bad name and is also cut short
// reports Truncated. The aspect is judged only if nothing went wrong before it, so it does not
// replace an earlier error.
void readHello(Reader& r, Hello& m, Error& e) {
    m.rules = r.u32();
    e = readName(r, m.name);
    if (e == Error::Truncated) return;
    m.skin = r.u8();
    m.aspect = r.u16();
    r.bytes(m.token.data(), m.token.size());
    if (r.ok() && e == Error::None && (m.aspect < kMinAspect || m.aspect > kMaxAspect)) e = Error::BadField;
}

} // namespace

void encode(Writer& w, const Hello& m) {
    w.u8(uint8_t(MsgType::Hello));
    // The protocol number has to stay directly behind the type byte, because decodeClient reads it
    // there before it relies on the rest of the layout.
    w.u16(m.protocol);
    w.u32(m.rules);
    w.str8(m.name);
    w.u8(m.skin);
    w.u16(m.aspect);
    w.raw(m.token.data(), m.token.size());
}

void encode(Writer& w, const Input& m) {
    w.u8(uint8_t(MsgType::Input));
    w.u32(m.seq);
    w.u16(m.heading);
    w.u8(m.buttons);
}

void encode(Writer& w, const TimeAsk& m) {
    w.u8(uint8_t(MsgType::TimeAsk));
    w.u32(m.client_ms);
}

Error decodeClient(const uint8_t* data, size_t size, ClientMessage& out) {
    if (size == 0) return Error::Empty;
    if (size > kMaxClientMessage) return Error::TooLong;
    Reader r(data, size);
    const uint8_t type = r.u8();
    Error e = Error::None;
    switch (type) {
    case uint8_t(MsgType::Hello):
        out.type = MsgType::Hello;
        out.hello.protocol = r.u16();
        if (!r.ok()) return Error::Truncated;
        // Another protocol's hello may be laid out otherwise: its number is all that is read.
        if (out.hello.protocol != kProtocol) return Error::Version;
        readHello(r, out.hello, e);
        break;
    case uint8_t(MsgType::Input):
        out.type = MsgType::Input;
        out.input.seq = r.u32();
        out.input.heading = r.u16();
        out.input.buttons = r.u8();
        // A bit outside kButtonsKnown refuses the message instead of being ignored, so a new
        // button has to be added to that mask before it can be sent.
        if (r.ok() && (out.input.buttons & ~kButtonsKnown)) e = Error::BadField;
        break;
    case uint8_t(MsgType::TimeAsk):
        out.type = MsgType::TimeAsk;
        out.time.client_ms = r.u32();
        break;
    default:
        // Type bytes from 0x80 to Kill belong to the server's side, so they are reported as
        // misplaced and not as unknown.
        return type >= 0x80 && type <= uint8_t(MsgType::Kill) ? Error::Misplaced : Error::UnknownType;
    }
    // The order decides which error is reported. Missing bytes come first, since fields read past
    // the end are zeros and say nothing, then a bad field, then bytes left over.
    if (!r.ok()) return Error::Truncated;
    if (e != Error::None) return e;
    if (!r.atEnd()) return Error::Trailing;
    return Error::None;
}

// ---- server messages ----

void encode(Writer& w, const Welcome& m) {
    w.u8(uint8_t(MsgType::Welcome));
    w.u16(m.protocol);
    w.u32(m.rules);
    w.u32(m.snake_id);
    w.u32(m.tick);
    w.raw(m.token.data(), m.token.size());
    w.u64(m.server_us);
    w.u32(m.tick_ns);
    w.u8(m.world_ticks);
    w.f64(m.arena);
    w.u16(m.view_w);
    w.u16(m.view_h);
    w.str8(m.name);
    w.u8(m.skin);
}

void encode(Writer& w, const Reject& m) {
    w.u8(uint8_t(MsgType::Reject));
    w.u8(uint8_t(m.reason));
    w.u16(m.protocol);
    w.u32(m.rules);
}

void encode(Writer& w, const Tick& m) {
    w.u8(uint8_t(MsgType::Tick));
    w.u32(m.tick);
    w.u8(m.has_own ? 1 : 0);
    if (m.has_own) {
        const OwnState& o = m.own;
        w.f64(o.x);
        w.f64(o.y);
        w.f64(o.ang);
        w.f64(o.sp);
        w.f64(o.accel);
        w.f64(o.fam);
        w.u16(o.wang);
        w.u16(o.sct);
        w.u8(o.dir);
        w.u8(o.flags);
        w.u32(o.input_seq);
        // The two values are on the wire only when the flag is set. readTick tests the same bit,
        // so the flag byte must go out before them.
        if (o.flags & kOwnLaid) {
            w.i16(o.lx);
            w.i16(o.ly);
        }
    }
    const size_t n = std::min<size_t>(m.snakes.size(), kMaxSlots);
    w.u8(uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        const SnakeDelta& d = m.snakes[i];
        // Tells whether a value does not fit in one signed byte.
        const auto big = [](int32_t v) { return v < -128 || v > 127; };
        const bool laid = d.flags & kDeltaLaid;
        // One choice covers all the offsets of a snake. With dx at 200 and dy at 3, both take two
        // bytes, and so do lx and ly if they are sent.
        const bool wide = big(d.dx) || big(d.dy) || (laid && (big(d.lx) || big(d.ly)));
        w.u8(d.slot);
        // The wide bit is worked out here from the values. Whatever the caller left in that bit is
        // masked off first, so it cannot disagree with the sizes written below.
        w.u8(uint8_t((d.flags & ~kDeltaWide) | (wide ? kDeltaWide : 0)));
        if (wide) {
            // The clamp stops at -32767, not at -32768, and readTick refuses -32768 as a field out
            // of range.
            w.i16(int16_t(std::clamp(d.dx, -32767, 32767)));
            w.i16(int16_t(std::clamp(d.dy, -32767, 32767)));
        } else {
            w.i8(int8_t(d.dx));
            w.i8(int8_t(d.dy));
        }
        w.u8(d.heading);
        if (laid && wide) {
            w.i16(int16_t(std::clamp(d.lx, -32767, 32767)));
            w.i16(int16_t(std::clamp(d.ly, -32767, 32767)));
        } else if (laid) {
            w.i8(int8_t(d.lx));
            w.i8(int8_t(d.ly));
        }
        // Length and fam travel only when flagged. The reader puts 0 in both otherwise, so a
        // receiver must look at the flag before using them.
        if (d.flags & kDeltaLength) {
            w.u16(d.sct);
            w.u8(d.fam);
        }
    }
    // Entries past kMaxPellets are left out without a sign to the caller, and the count written is
    // the shortened one. The same goes for the new pellets below.
    const size_t g = std::min<size_t>(m.gone.size(), kMaxPellets);
    w.u16(uint16_t(g));
    for (size_t i = 0; i < g; ++i) {
        w.u32(m.gone[i].id);
        w.u8(m.gone[i].eater);
    }
    const size_t p = std::min<size_t>(m.pellets.size(), kMaxPellets);
    w.u16(uint16_t(p));
    for (size_t i = 0; i < p; ++i) {
        const PelletNew& f = m.pellets[i];
        w.u32(f.id);
        w.u16(f.x);
        w.u16(f.y);
        w.u8(f.size);
        w.u8(f.colour);
        w.u8(f.flags);
    }
}

// The fixed fields add up to 25 bytes, so 10 points and a 5-byte name give 25 + 5 + 50 = 80. A
// field added to the ENTER encoder must be added to this sum too, or the result is no longer an
// upper bound.
size_t enterBytesAtMost(size_t points, size_t name_bytes) {
    // type, slot, id, skin, flags, heading, sct, fam, name, head, count, dying, then up to 5
    // bytes a point (a wide step)
    return 1 + 1 + 4 + 1 + 1 + 1 + 2 + 1 + 1 + std::min<size_t>(name_bytes, 255) + 8 + 2 + 2 + 5 * points;
}

void encode(Writer& w, Enter& m) {
    w.u8(uint8_t(MsgType::Enter));
    w.u8(m.slot);
    w.u32(m.id);
    w.u8(m.skin);
    w.u8(m.flags);
    w.u8(m.heading);
    w.u16(m.sct);
    w.u8(m.fam);
    w.str8(m.name);
    w.i32(m.hx);
    w.i32(m.hy);
    if (m.points.size() > kMaxBodyPoints) // the newest points are the ones kept
        m.points.erase(m.points.begin(), m.points.end() - kMaxBodyPoints);
    const uint16_t n = uint16_t(m.points.size());
    w.u16(n);
    // dying may not exceed the number of points, which readEnter checks. Cutting the points above
    // can make it too large, so it is lowered on the wire and in the message alike.
    w.u16(std::min(m.dying, n));
    m.dying = std::min(m.dying, n);
    // The steps start from the head as the receiver gets it, already rounded to quarter units, so
    // both sides add to the same number.
    double px = fromQuarter(m.hx), py = fromQuarter(m.hy);
    // Points are stored tail first, so the walk runs from the last one down. The test before the
    // decrement keeps the unsigned index from wrapping and skips the loop when there are no
    // points.
    for (size_t i = n; i-- > 0;) {
        BodyPoint& b = m.points[i];
        // Each step is measured from the rebuilt point, not from the true previous one. With the
        // head at 0 and points at 10.4 and 20.8, the steps are 10 and 11, landing on 10 and 21.
        // Rounding 10.4 twice would land on 20 and drift further with the length.
        const double ex = std::round(b.x - px), ey = std::round(b.y - py);
        // A step that is infinite or NaN becomes 0, since converting it to an integer would be
        // undefined. The point then falls on its neighbour.
        const int32_t sx = std::isfinite(ex) ? int32_t(std::clamp(ex, -32767.0, 32767.0)) : 0;
        const int32_t sy = std::isfinite(ey) ? int32_t(std::clamp(ey, -32767.0, 32767.0)) : 0;
        // A sideways step of -128 is kept back as the mark of a wide step, so sx must start at
        // -127 here while sy may use the full byte. A short step takes 2 bytes and a wide one 5.
        if (sx >= -127 && sx <= 127 && sy >= -128 && sy <= 127) {
            w.i8(int8_t(sx));
            w.i8(int8_t(sy));
        } else {
            w.i8(-128); // a wide step follows
            w.i16(int16_t(sx));
            w.i16(int16_t(sy));
        }
        px += sx;
        py += sy;
        // The caller's points are overwritten with the rebuilt ones, so that it holds the same
        // body as the receiver when it works out later changes.
        b.x = px;
        b.y = py;
    }
}

void encode(Writer& w, const Leave& m) {
    w.u8(uint8_t(MsgType::Leave));
    w.u8(m.slot);
    w.u8(uint8_t(m.reason));
}

void encode(Writer& w, const Top& m) {
    w.u8(uint8_t(MsgType::Top));
    // The count is cut to kTopEntries, the same limit above which readTop refuses the message.
    const size_t n = std::min<size_t>(m.entries.size(), kTopEntries);
    w.u8(uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        w.u32(m.entries[i].id);
        w.u32(m.entries[i].score);
        w.str8(m.entries[i].name);
    }
    w.u16(m.rank);
    w.u16(m.players);
    w.u32(m.score);
}

void encode(Writer& w, const Kill& m) {
    w.u8(uint8_t(MsgType::Kill));
    // Zero victims would be written as a count of 0, which readKill refuses, so a message should
    // hold at least one.
    const size_t n = std::min<size_t>(m.victims.size(), kMaxVictims);
    w.u8(uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        w.u32(m.victims[i].id);
        w.str8(m.victims[i].name);
    }
}

void encode(Writer& w, const Death& m) {
    w.u8(uint8_t(MsgType::Death));
    w.u32(m.killer);
    w.u32(m.score);
    w.str8(m.killer_name);
}

void encode(Writer& w, const TimeReply& m) {
    w.u8(uint8_t(MsgType::TimeReply));
    w.u32(m.client_ms);
    w.u64(m.server_us);
    w.u32(m.tick);
}

namespace {

Error readWelcome(Reader& r, Welcome& m) {
    m.protocol = r.u16();
    m.rules = r.u32();
    m.snake_id = r.u32();
    m.tick = r.u32();
    r.bytes(m.token.data(), m.token.size());
    m.server_us = r.u64();
    m.tick_ns = r.u32();
    m.world_ticks = r.u8();
    m.arena = r.f64();
    m.view_w = r.u16();
    m.view_h = r.u16();
    if (!r.ok()) return Error::Truncated;
    // readName reports either missing bytes or a bad name, and its error goes up as it is.
    if (const Error e = readName(r, m.name); e != Error::None) return e;
    m.skin = r.u8();
    if (!r.ok()) return Error::Truncated;
    // The protocol is compared after the whole message has been read, so a WELCOME that is cut
    // short or has a bad name reports that instead of Version.
    if (m.protocol != kProtocol) return Error::Version;
    // The tick length must lie between 1 ms and 1 s, in nanoseconds, and neither the tick count
    // nor the view may be 0. inRange also turns away an arena that is NaN, since all 64 bits of a
    // double come straight from the wire.
    if (m.tick_ns < 1000000 || m.tick_ns > 1000000000 || m.world_ticks < 1 || m.world_ticks > 64 ||
        !inRange(m.arena, 1, kMaxCoord / 2) || m.view_w == 0 || m.view_h == 0)
        return Error::BadField;
    return Error::None;
}

Error readReject(Reader& r, Reject& m) {
    const uint8_t reason = r.u8();
    m.protocol = r.u16();
    m.rules = r.u32();
    if (!r.ok()) return Error::Truncated;
    // The number is checked before the cast, so m.reason does not receive a value past the known
    // reasons.
    if (reason < 1 || reason > kMaxRejectReason) return Error::BadField;
    m.reason = RejectReason(reason);
    return Error::None;
}

Error readTick(Reader& r, Tick& m) {
    m.tick = r.u32();
    const uint8_t has_own = r.u8();
    if (!r.ok()) return Error::Truncated;
    if (has_own > 1) return Error::BadField;
    m.has_own = has_own == 1;
    if (m.has_own) {
        OwnState& o = m.own;
        o.x = r.f64();
        o.y = r.f64();
        o.ang = r.f64();
        o.sp = r.f64();
        o.accel = r.f64();
        o.fam = r.f64();
        o.wang = r.u16();
        o.sct = r.u16();
        o.dir = r.u8();
        o.flags = r.u8();
        o.input_seq = r.u32();
        // The output may still hold values from an earlier packet, so fields that are not on the
        // wire are set to 0 here. The deltas below do the same.
        o.lx = o.ly = 0;
        if (o.flags & kOwnLaid) {
            o.lx = r.i16();
            o.ly = r.i16();
        }
        if (!r.ok()) return Error::Truncated;
        // These checks must follow the r.ok() test, because a read past the end gives zeros that
        // would pass most of them. inRange refuses NaN for each of the doubles.
        if (!inRange(o.x, -kMaxCoord, kMaxCoord) || !inRange(o.y, -kMaxCoord, kMaxCoord) ||
            !inRange(o.ang, 0, 6.2831853071795865) || !inRange(o.sp, 0, 1000) || !inRange(o.accel, 0, 1) ||
            !inRange(o.fam, -4, 65536) || o.dir > 2 || (o.flags & ~kOwnKnown) || o.sct > kMaxBodyPoints)
            return Error::BadField;
    }
    const size_t n = r.u8();
    if (!r.ok()) return Error::Truncated;
    if (n > kMaxSlots) return Error::BadField;
    m.snakes.resize(n);
    bool seen[kMaxSlots] = {};
    for (size_t i = 0; i < n; ++i) {
        SnakeDelta& d = m.snakes[i];
        d.slot = r.u8();
        d.flags = r.u8();
        if (!r.ok()) return Error::Truncated;
        // The slot has to be in range before it indexes seen. Unknown flag bits are refused before
        // the known ones decide which fields follow.
        if (d.slot >= kMaxSlots || (d.flags & ~kDeltaKnown)) return Error::BadField;
        if (seen[d.slot]) return Error::Duplicate;
        seen[d.slot] = true;
        if (d.flags & kDeltaWide) {
            d.dx = r.i16();
            d.dy = r.i16();
            // The reading goes on to the end of the entry before truncation is reported, so values
            // are judged only while the reads have succeeded.
            if (r.ok() && (d.dx < -32767 || d.dy < -32767)) return Error::BadField;
        } else {
            d.dx = r.i8();
            d.dy = r.i8();
        }
        d.heading = r.u8();
        d.lx = d.ly = 0;
        if ((d.flags & kDeltaLaid) && (d.flags & kDeltaWide)) {
            d.lx = r.i16();
            d.ly = r.i16();
            if (r.ok() && (d.lx < -32767 || d.ly < -32767)) return Error::BadField;
        } else if (d.flags & kDeltaLaid) {
            d.lx = r.i8();
            d.ly = r.i8();
        }
        d.sct = 0;
        d.fam = 0;
        if (d.flags & kDeltaLength) {
            d.sct = r.u16();
            d.fam = r.u8();
            if (r.ok() && d.sct > kMaxBodyPoints) return Error::BadField;
        }
        d.flags &= uint8_t(~kDeltaWide); // a matter of the encoding only
        if (!r.ok()) return Error::Truncated;
    }
    const size_t g = r.u16();
    if (!r.ok()) return Error::Truncated;
    // An entry is 5 bytes, 4 of id and 1 of eater, so the count can be tested against the bytes
    // left before the vector grows. A count of 100 with 40 bytes left needs 500 and is refused
    // without allocating. The test also means the reads in the loop cannot run out.
    if (g > kMaxPellets || g * 5 > r.left()) return g > kMaxPellets ? Error::BadField : Error::Truncated;
    m.gone.resize(g);
    for (size_t i = 0; i < g; ++i) {
        m.gone[i].id = r.u32();
        m.gone[i].eater = r.u8();
        const uint8_t e = m.gone[i].eater;
        // The eater is an ordinary slot or one of the two special values, kOwnSlot and kNoSlot. A
        // receiver must sort those two out before using it as an index.
        if (e >= kMaxSlots && e != kOwnSlot && e != kNoSlot) return Error::BadField;
    }
    const size_t p = r.u16();
    if (!r.ok()) return Error::Truncated;
    // The same test with 11 bytes an entry: 4 for the id, 2 each for x and y, and 1 each for size,
    // colour and flags. If the layout of a pellet changes, this number has to change with it.
    if (p > kMaxPellets || p * 11 > r.left()) return p > kMaxPellets ? Error::BadField : Error::Truncated;
    m.pellets.resize(p);
    for (size_t i = 0; i < p; ++i) {
        PelletNew& f = m.pellets[i];
        f.id = r.u32();
        f.x = r.u16();
        f.y = r.u16();
        f.size = r.u8();
        f.colour = r.u8();
        f.flags = r.u8();
        // The colour is held below kPelletColours, so a receiver can index a table of that many
        // colours with it.
        if (f.size == 0 || f.colour >= kPelletColours || (f.flags & ~kPelletKnown)) return Error::BadField;
    }
    return r.ok() ? Error::None : Error::Truncated;
}

Error readEnter(Reader& r, Enter& m) {
    m.slot = r.u8();
    m.id = r.u32();
    m.skin = r.u8();
    m.flags = r.u8();
    m.heading = r.u8();
    m.sct = r.u16();
    m.fam = r.u8();
    if (!r.ok()) return Error::Truncated;
    // Of the delta flags only kDeltaBoost may be set in an ENTER. The slot may also be kOwnSlot,
    // which lies outside the ordinary range and needs its own handling by whoever indexes with it.
    if ((m.slot >= kMaxSlots && m.slot != kOwnSlot) || (m.flags & ~kDeltaBoost) || m.sct > kMaxBodyPoints)
        return Error::BadField;
    if (const Error e = readName(r, m.name); e != Error::None) return e;
    m.hx = r.i32();
    m.hy = r.i32();
    const uint16_t n = r.u16();
    m.dying = r.u16();
    if (!r.ok()) return Error::Truncated;
    // A body needs at least one point, so an ENTER encoded from an empty list is refused here.
    if (m.hx < -kMaxQuarter || m.hx > kMaxQuarter || m.hy < -kMaxQuarter || m.hy > kMaxQuarter || n == 0 ||
        n > kMaxBodyPoints || m.dying > n)
        return Error::BadField;
    // Two bytes is the least a step can take. Wide steps need more, and the r.ok() test inside the
    // loop catches a body that runs out because of them.
    if (size_t(n) * 2 > r.left()) return Error::Truncated; // before the vector grows
    m.points.resize(n);
    double px = fromQuarter(m.hx), py = fromQuarter(m.hy);
    // The steps come from the head towards the tail while the vector is filled from its end, which
    // restores the encoder's order.
    for (size_t i = n; i-- > 0;) {
        int32_t sx = r.i8(), sy;
        // The mark -128 stands alone, and both real steps follow it as 16-bit values. Otherwise
        // this byte is already the x step and one byte of y follows.
        if (sx == -128) {
            sx = r.i16();
            sy = r.i16();
            if (r.ok() && (sx < -32767 || sy < -32767)) return Error::BadField;
        } else {
            sy = r.i8();
        }
        if (!r.ok()) return Error::Truncated;
        px += sx;
        py += sy;
        // Tested after each step, because many steps that are allowed on their own can still add
        // up to a point outside the world's limits.
        if (!inRange(px, -kMaxCoord, kMaxCoord) || !inRange(py, -kMaxCoord, kMaxCoord))
            return Error::BadField;
        m.points[i] = {px, py};
    }
    return Error::None;
}

Error readLeave(Reader& r, Leave& m) {
    m.slot = r.u8();
    const uint8_t reason = r.u8();
    if (!r.ok()) return Error::Truncated;
    // kOwnSlot gets no exception here, unlike in readEnter. decodeServer uses the slot as an index
    // into left_slot without a further check, so this range test must stay.
    if (m.slot >= kMaxSlots || reason > kMaxLeaveReason) return Error::BadField;
    m.reason = LeaveReason(reason);
    return Error::None;
}

Error readTop(Reader& r, Top& m) {
    const size_t n = r.u8();
    if (!r.ok()) return Error::Truncated;
    if (n > kTopEntries) return Error::BadField;
    m.entries.resize(n);
    for (size_t i = 0; i < n; ++i) {
        m.entries[i].id = r.u32();
        m.entries[i].score = r.u32();
        if (!r.ok()) return Error::Truncated;
        if (const Error e = readName(r, m.entries[i].name); e != Error::None) return e;
    }
    m.rank = r.u16();
    m.players = r.u16();
    m.score = r.u32();
    if (!r.ok()) return Error::Truncated;
    // A rank may equal the number of players but not exceed it, and 0 passes as well.
    if (m.rank > m.players) return Error::BadField;
    return Error::None;
}

Error readKill(Reader& r, Kill& m) {
    const size_t n = r.u8();
    if (!r.ok()) return Error::Truncated;
    // The count is bounded before the resize, so a message cannot ask for more than kMaxVictims
    // entries.
    if (n == 0 || n > kMaxVictims) return Error::BadField;
    m.victims.resize(n);
    for (Victim& v : m.victims) {
        v.id = r.u32();
        if (!r.ok()) return Error::Truncated;
        if (const Error e = readName(r, v.name); e != Error::None) return e;
    }
    return Error::None;
}

Error readDeath(Reader& r, Death& m) {
    m.killer = r.u32();
    m.score = r.u32();
    if (!r.ok()) return Error::Truncated;
    return readName(r, m.killer_name);
}

Error readTimeReply(Reader& r, TimeReply& m) {
    m.client_ms = r.u32();
    m.server_us = r.u64();
    m.tick = r.u32();
    return r.ok() ? Error::None : Error::Truncated;
}

} // namespace

Error decodeServer(const uint8_t* data, size_t size, ServerPacket& out) {
    // Only the flags, the leaves and the enter count are reset. The message structs keep their old
    // contents, so a caller must read one only when its flag is set, and of enters only the first
    // enter_count.
    out.has_welcome = out.has_reject = out.has_tick = out.has_top = out.has_kill = out.has_death =
        out.has_time = false;
    out.leaves.clear();
    out.enter_count = 0;
    if (size == 0) return Error::Empty;
    if (size > kMaxServerPacket) return Error::TooLong;
    Reader r(data, size);
    // The extra last place in entered_slot is for kOwnSlot. Leaves and enters are tracked apart,
    // so one packet may free a slot and fill it again.
    bool left_slot[kMaxSlots] = {}, entered_slot[kMaxSlots + 1] = {};
    while (!r.atEnd()) {
        const uint8_t type = r.u8();
        Error e = Error::None;
        // Marks the message as seen and returns false if it already was. The flag is set before
        // the body is read, so after an error a set flag does not mean that the message is good.
        const auto once = [&](bool& has) {
            if (has) return false;
            has = true;
            return true;
        };
        switch (type) {
        case uint8_t(MsgType::Welcome):
            e = once(out.has_welcome) ? readWelcome(r, out.welcome) : Error::Duplicate;
            break;
        case uint8_t(MsgType::Reject):
            e = once(out.has_reject) ? readReject(r, out.reject) : Error::Duplicate;
            break;
        case uint8_t(MsgType::Tick):
            e = once(out.has_tick) ? readTick(r, out.tick) : Error::Duplicate;
            break;
        case uint8_t(MsgType::Enter): {
            // The list grows only when its entries are used up. Those left from earlier packets
            // are filled again, which keeps the memory of their points and names.
            if (out.enter_count == out.enters.size()) out.enters.emplace_back();
            Enter& m = out.enters[out.enter_count++];
            e = readEnter(r, m);
            if (e == Error::None) {
                // kOwnSlot is mapped to the index just past the ordinary slots, so it too can
                // enter only once in a packet.
                const size_t k = m.slot == kOwnSlot ? kMaxSlots : m.slot;
                if (entered_slot[k]) e = Error::Duplicate;
                entered_slot[k] = true;
            }
            break;
        }
        case uint8_t(MsgType::Leave): {
            Leave m;
            e = readLeave(r, m);
            if (e == Error::None) {
                if (left_slot[m.slot]) e = Error::Duplicate;
                left_slot[m.slot] = true;
                out.leaves.push_back(m);
            }
            break;
        }
        case uint8_t(MsgType::Top):
            e = once(out.has_top) ? readTop(r, out.top) : Error::Duplicate;
            break;
        case uint8_t(MsgType::Kill):
            e = once(out.has_kill) ? readKill(r, out.kill) : Error::Duplicate;
            break;
        case uint8_t(MsgType::Death):
            e = once(out.has_death) ? readDeath(r, out.death) : Error::Duplicate;
            break;
        case uint8_t(MsgType::TimeReply):
            e = once(out.has_time) ? readTimeReply(r, out.time) : Error::Duplicate;
            break;
        default:
            // The types from Hello to TimeAsk are a client's own messages, so here they are
            // misplaced and not unknown.
            e = type >= uint8_t(MsgType::Hello) && type <= uint8_t(MsgType::TimeAsk) ? Error::Misplaced
                                                                                     : Error::UnknownType;
            break;
        }
        // The first error ends the packet. Messages carry no length of their own, so after a bad
        // one there is no telling where the next would start.
        if (e != Error::None) return e;
        if (!r.ok()) return Error::Truncated;
    }
    // A REJECT stands alone: a refused client is told nothing else.
    if (out.has_reject && (out.has_welcome || out.has_tick || out.has_top || out.has_kill || out.has_death ||
                           out.has_time || !out.leaves.empty() || out.enter_count))
        return Error::BadField;
    return Error::None;
}

} // namespace net

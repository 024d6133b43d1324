// The wire messages: every kind round-trips through the one encoder and decoder, a body comes
// back within half a unit a side of what was sent, and the decoder refuses what is cut short,
// out of range or out of place, with the error that names it.
#include "net/codec.h"
#include "net/rules.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace net;

namespace {

// A server packet written back in the order the receiver applies it: what a decoded packet
// must give again, byte for byte.
void encodeAgain(Writer& w, ServerPacket& p) {
    // The order of these lines must match the order in which the cases below write their messages,
    // since the results are compared as bytes. A new message type needs a line here, or its case
    // fails for the missing bytes.
    if (p.has_welcome) encode(w, p.welcome);
    if (p.has_reject) encode(w, p.reject);
    if (p.has_tick) encode(w, p.tick);
    // Leaves come before enters, so that a slot freed in a packet can be taken again in the same
    // packet.
    for (const Leave& l : p.leaves) encode(w, l);
    // Bounded by enter_count, not by the size of enters: the count says how many entries belong to
    // this packet.
    for (size_t i = 0; i < p.enter_count; ++i) encode(w, p.enters[i]);
    if (p.has_top) encode(w, p.top);
    if (p.has_kill) encode(w, p.kill);
    if (p.has_death) encode(w, p.death);
    if (p.has_time) encode(w, p.time);
}

// Neighbouring bytes differ by 7, modulo 256, so a token that comes back shifted or reordered does
// not compare equal: token(3) starts 93, 100, 107.
Token token(uint8_t seed) {
    Token t;
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(seed * 31 + i * 7);
    return t;
}

// A valid tick that uses the corners of the format. Other tests break one field of it at a time,
// so it has to stay valid and keep at least two snakes, one gone pellet and one new pellet.
Tick sampleTick() {
    Tick t;
    t.tick = 123456;
    t.has_own = true;
    // The fractions are sums of powers of two, so they survive as floating point exactly and can
    // be compared with ==.
    t.own = {21600.125, 19876.5, 5.5, 6.75, 0.25, 0.625, 40000, 57, 2, kOwnBoost | kOwnLaid, 991, -20, 31};
    t.snakes.push_back({0, kDeltaLaid | kDeltaBoost, 47, -60, 200, -12, 30, 0, 0});
    // Steps of -127 and 127 sit at the ends of what a signed byte holds, and the length 310 does
    // not fit one byte.
    t.snakes.push_back({7, kDeltaLength, -127, 127, 0, 0, 0, 310, 255});
    t.snakes.push_back({199, kDeltaLaid, 4000, -32767, 17, 1, -2, 0, 0}); // wide: a client that skipped ticks
    t.snakes.push_back({12, kDeltaLaid, 3, 4, 17, 200, -2, 0, 0});        // wide for its laid point
    // The three kinds of eater: a snake in a numbered slot, the client's own snake, and none. The
    // last id is the largest 32 bits can hold.
    t.gone.push_back({77, 0});
    t.gone.push_back({78, kOwnSlot});
    t.gone.push_back({0xFFFFFFFF, kNoSlot});
    // 43200 is past 32767, so reading the coordinate as a signed 16-bit number would turn it
    // negative. The next pellet has the largest coordinate and the smallest size and colour.
    t.pellets.push_back({5, 43200, 0, 132, 27, kPelletFast});
    t.pellets.push_back({6, 0, 65535, 1, 0, 0});
    return t;
}

// n must be at least 1, because sct is n - 1 and would wrap to 65535 for 0. The points run from
// tail to head, as the encoder takes them, and the head itself travels apart in hx and hy.
Enter sampleEnter(uint8_t slot, size_t n) {
    Enter e;
    e.slot = slot;
    e.id = 10 + slot;
    e.skin = 33;
    e.flags = kDeltaBoost;
    e.heading = 64;
    e.name = "Ödön 🐍";
    // Rounds to the nearest quarter: 20000.3 * 4 = 80001.2 becomes 80001, that is 20000.25.
    e.hx = toQuarter(20000.3);
    e.hy = toQuarter(18000.8);
    e.sct = uint16_t(n - 1);
    e.fam = 128;
    // One dying point, which a body of n >= 1 points can bear; the decoder refuses a count above
    // the number of points.
    e.dying = 1;
    double x = 20000.3, y = 18000.8, a = 0.3;
    // Steps of 40 units along a bend of 0.2 radians a point. Inserting at the front is what leaves
    // the point farthest from the head first.
    for (size_t i = 0; i < n; ++i) { // built from the head back, then turned tail first
        x -= 40 * std::cos(a);
        y -= 40 * std::sin(a);
        a += 0.2;
        e.points.insert(e.points.begin(), BodyPoint{x, y});
    }
    return e;
}

// One packet: write may put several messages into the Writer, and they are decoded together.
struct PacketCase {
    const char* what;
    std::function<void(Writer&)> write;
};

} // namespace

// Decodes what each case wrote, encodes the result again and compares the bytes. A field that the
// decoder drops or misreads shows up as a difference without a comparison for every struct.
TEST(Codec, EveryServerMessageRoundTrips) {
    const std::vector<PacketCase> cases = {
        {"welcome",
         [](Writer& w) {
             Welcome m;
             m.rules = 0xDEADBEEF;
             m.snake_id = 65009;
             m.tick = 7;
             m.token = token(3);
             // Eight different bytes, so a swapped byte order cannot go unnoticed.
             m.server_us = 0x0123456789ABCDEFull;
             m.arena = 21600;
             // The view has to be set: a welcome without one is refused as BadField.
             m.view_w = 1900;
             m.view_h = 1070;
             m.name = "Player";
             m.skin = 42;
             encode(w, m);
         }},
        {"reject",
         [](Writer& w) {
             encode(w, Reject{RejectReason::Resume, 9, 5});
         }},
        {"tick", [](Writer& w) { encode(w, sampleTick()); }},
        {"tick without an own snake",
         [](Writer& w) {
             Tick t;
             t.tick = 1;
             encode(w, t);
         }},
        {"leave, enter reusing the slot, own body",
         [](Writer& w) {
             // Slot 3 is left and entered again in one packet, which is legal; two enters into one
             // slot are not.
             encode(w, Leave{3, LeaveReason::Died});
             Enter e = sampleEnter(3, 40);
             // The enter is a named variable because encode changes its points to the ones the
             // receiver will rebuild.
             encode(w, e);
             Enter own = sampleEnter(kOwnSlot, 2);
             encode(w, own);
         }},
        {"top",
         [](Writer& w) {
             Top t;
             for (uint32_t i = 0; i < kTopEntries; ++i)
                 t.entries.push_back({i + 10, 5000 - i, "n" + std::to_string(i)});
             t.entries[3].name = "";
             // A rank may not be above the number of players, so the two have to be changed
             // together.
             t.rank = 140;
             t.players = 230;
             t.score = 12;
             encode(w, t);
         }},
        {"death",
         [](Writer& w) {
             encode(w, Death{31, 1234, "Hunter"});
         }},
        {"kill",
         [](Writer& w) {
             encode(w, Kill{{{65000, "Zoë"}, {7, ""}}});
         }},
        {"time",
         [](Writer& w) {
             // 4000000000 is past the signed 32-bit range.
             encode(w, TimeReply{4000000000u, 99, 100000});
         }},
        {"everything a tick may bring",
         [](Writer& w) {
             // Same order as encodeAgain: tick, leave, enter, top, kill, death, time. Any other
             // order here would decode but fail the byte comparison.
             encode(w, sampleTick());
             encode(w, Leave{0, LeaveReason::View});
             Enter e = sampleEnter(0, 300);
             encode(w, e);
             Top t;
             t.rank = 1;
             t.players = 1;
             encode(w, t);
             encode(w, Kill{{{12, "Prey"}}});
             encode(w, Death{0, 7, ""});
             encode(w, TimeReply{1, 2, 3});
         }},
    };
    // One packet serves all the cases on purpose: anything left over from the decode before would
    // be encoded again and show as extra bytes.
    ServerPacket p;
    for (const PacketCase& c : cases) {
        Writer w;
        c.write(w);
        ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None) << c.what;
        Writer again;
        encodeAgain(again, p);
        EXPECT_EQ(again.bytes, w.bytes) << c.what;
    }
    // A few fields read as their units say.
    Writer w;
    encode(w, sampleTick());
    ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
    // Exact equality: the own snake's position goes over unrounded, unlike the positions of
    // bodies.
    EXPECT_EQ(p.tick.own.x, 21600.125);
    EXPECT_EQ(p.tick.own.input_seq, 991u);
    EXPECT_EQ(p.tick.own.ly, 31);
    ASSERT_EQ(p.tick.snakes.size(), 4u);
    EXPECT_EQ(p.tick.snakes[0].lx, -12);
    EXPECT_EQ(p.tick.snakes[2].dx, 4000);
    // Far outside a byte, so this checks the wide form, sign included.
    EXPECT_EQ(p.tick.snakes[2].dy, -32767);
    EXPECT_EQ(p.tick.snakes[2].ly, -2);
    EXPECT_EQ(p.tick.snakes[2].flags, kDeltaLaid) << "the wide bit is the encoding's, not the snake's";
    EXPECT_EQ(p.tick.snakes[3].lx, 200);
    EXPECT_EQ(p.tick.snakes[1].sct, 310);
    EXPECT_EQ(p.tick.pellets[0].x, 43200);
}

TEST(Codec, EveryClientMessageRoundTrips) {
    // Reused for the messages below; type tells which of its members the last decode filled.
    ClientMessage m;
    Hello h;
    h.rules = 77;
    h.name = "Ünï 名前";
    h.skin = 200;
    h.aspect = 2167;
    h.token = token(9);
    Writer w;
    encode(w, h);
    EXPECT_LE(w.size(), kMaxClientMessage);
    ASSERT_EQ(decodeClient(w.bytes.data(), w.size(), m), Error::None);
    EXPECT_EQ(m.type, MsgType::Hello);
    EXPECT_EQ(m.hello.rules, 77u);
    EXPECT_EQ(m.hello.name, h.name);
    EXPECT_EQ(m.hello.skin, 200);
    EXPECT_EQ(m.hello.aspect, 2167);
    EXPECT_EQ(m.hello.token, h.token);

    w.clear();
    // Values near or at the top of their range, so a field read too narrow or as signed would
    // differ.
    encode(w, Input{0xFFFFFFFE, 65535, kButtonBoost});
    // The 7 are 4 bytes of sequence number, 2 of heading and 1 of buttons.
    EXPECT_EQ(w.size(), 8u) << "a type byte and 7 of input";
    ASSERT_EQ(decodeClient(w.bytes.data(), w.size(), m), Error::None);
    EXPECT_EQ(m.type, MsgType::Input);
    EXPECT_EQ(m.input.seq, 0xFFFFFFFEu);
    EXPECT_EQ(m.input.heading, 65535);
    EXPECT_EQ(m.input.buttons, kButtonBoost);

    w.clear();
    encode(w, TimeAsk{123456789});
    ASSERT_EQ(decodeClient(w.bytes.data(), w.size(), m), Error::None);
    EXPECT_EQ(m.type, MsgType::TimeAsk);
    EXPECT_EQ(m.time.client_ms, 123456789u);

    // The biggest hello there is still fits a client message.
    h.name = std::string();
    // The cap counts characters, not bytes: 24 of these snakes are 96 bytes and still a valid
    // name.
    for (size_t i = 0; i < kMaxNameChars; ++i) h.name += "\xF0\x9F\x90\x8D"; // 4 bytes each
    w.clear();
    encode(w, h);
    // Decoding also proves the size, since a message longer than kMaxClientMessage comes back as
    // TooLong.
    EXPECT_EQ(decodeClient(w.bytes.data(), w.size(), m), Error::None);
}

// Closed loop: every point of a body comes back within half a unit a side of the one sent,
// however long the body, because each step is taken from the point the receiver rebuilt; and
// the receiver rebuilds exactly what the encoder said it would.
TEST(Codec, BodyStepsNeverAddUpTheirRounding) {
    // A fixed seed, so the generator gives the same sequence on each run and a failure can be
    // repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> turn(-0.4, 0.4), gap(20, 45);
    Enter e;
    e.slot = 1;
    e.hx = toQuarter(16384.37);
    e.hy = toQuarter(16000.91);
    // Starts from the rounded head, the point the receiver also starts from, so the errors
    // measured below come from the body steps alone.
    double x = fromQuarter(e.hx), y = fromQuarter(e.hy), a = 0;
    std::vector<BodyPoint> real;
    for (int i = 0; i < kMaxBodyPoints; ++i) {
        a += turn(rng);
        // i counts from the head, so the long gap is at the 101st point back, with more steps
        // after it to show that the coding recovers.
        const double d = i == 100 ? 300 : gap(rng); // one gap too long for a byte step
        x -= d * std::cos(a);
        y -= d * std::sin(a);
        real.insert(real.begin(), BodyPoint{x, y});
    }
    // A copy: encode rewrites e.points to the rebuilt positions, while real keeps the ones that
    // were meant.
    e.points = real;
    Writer w;
    encode(w, e);
    ServerPacket p;
    ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
    ASSERT_EQ(p.enter_count, 1u);
    const Enter& got = p.enters[0];
    ASSERT_EQ(got.points.size(), real.size());
    double worst = 0;
    for (size_t i = 0; i < real.size(); ++i) {
        // The largest error on either axis over the whole body. Were each step rounded by itself,
        // the errors would add up along the body and pass the bound in a long one.
        worst =
            std::max({worst, std::fabs(got.points[i].x - real[i].x), std::fabs(got.points[i].y - real[i].y)});
        // e.points now holds the encoder's own prediction, so it must match to the last bit, not
        // within a tolerance.
        EXPECT_EQ(got.points[i].x, e.points[i].x);
        EXPECT_EQ(got.points[i].y, e.points[i].y);
    }
    EXPECT_LE(worst, 0.5);
    // Keeps the size estimate honest as an upper bound, with the long gap included.
    EXPECT_LE(w.size(), enterBytesAtMost(real.size(), e.name.size()));
    // The 40 spare bytes have to cover the fixed fields and the wide step; the name is empty here.
    EXPECT_LT(w.size(), 2 * real.size() + 40) << "two bytes a point, but for the long gap";
}

// Cut short anywhere, a message is refused as truncated (never read past its end).
TEST(Codec, EveryCutIsRefused) {
    // One message to a Writer, so a cut cannot fall between two messages and leave a valid shorter
    // packet.
    std::vector<Writer> whole(7);
    encode(whole[0], sampleTick());
    Enter e = sampleEnter(2, 30);
    encode(whole[1], e);
    Top t;
    t.entries.push_back({1, 2, "abc"});
    encode(whole[2], t);
    Welcome wm;
    // Needed for the uncut welcome to decode, which is checked before the cuts.
    wm.view_w = wm.view_h = 1;
    wm.name = "x";
    encode(whole[3], wm);
    encode(whole[4], Death{1, 2, "killer"});
    encode(whole[5], TimeReply{1, 2, 3});
    encode(whole[6], Kill{{{3, "prey"}, {4, "more"}}});
    ServerPacket p;
    for (const Writer& w : whole) {
        ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
        // Starts at 1, because no bytes at all is another error, Empty, checked at the end.
        for (size_t cut = 1; cut < w.size(); ++cut) {
            // A buffer of its own that ends at the cut: a read past the end would leave the buffer
            // instead of finding the rest of the message.
            std::vector<uint8_t> part(w.bytes.begin(), w.bytes.begin() + long(cut));
            EXPECT_EQ(decodeServer(part.data(), part.size(), p), Error::Truncated)
                << "type " << int(w.bytes[0]) << " cut at " << cut;
        }
    }
    Hello h;
    h.name = "abc";
    Writer hw;
    encode(hw, h);
    ClientMessage m;
    for (size_t cut = 1; cut < hw.size(); ++cut)
        EXPECT_EQ(decodeClient(hw.bytes.data(), cut, m), Error::Truncated) << "hello cut at " << cut;
    EXPECT_EQ(decodeClient(hw.bytes.data(), 0, m), Error::Empty);
    EXPECT_EQ(decodeServer(hw.bytes.data(), 0, p), Error::Empty);
}

// Each field out of its range, each message out of its place: the error that names it.
TEST(Codec, BadFieldsAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(Writer&)> write;
        Error want;
    };
    // Makes a writer of a Hello that is valid but for one change, so the error can be put down to
    // that change. The inner lambda copies change, since it is called after the reference passed
    // in here has gone.
    const auto hello = [](const std::function<void(Hello&)>& change) {
        return [change](Writer& w) {
            Hello h;
            h.name = "ok";
            change(h);
            encode(w, h);
        };
    };
    // The broken names are each a different breach of UTF-8: C3 lacks its second byte, C0 AF
    // spends two bytes on a slash, ED A0 80 is U+D800, and F4 90 80 80 is U+110000, one past the
    // last code point.
    const std::vector<Case> client = {
        {"another protocol", hello([](Hello& h) { h.protocol = kProtocol + 1; }), Error::Version},
        {"a name with a control character", hello([](Hello& h) {
             // The literal is in two parts because a hex escape takes all the hex digits that
             // follow, and b is one: joined, it would be the single character 0x1B.
             h.name = "a\x01"
                      "b";
         }),
         Error::BadName},
        {"a name with DEL", hello([](Hello& h) { h.name = "a\x7F"; }), Error::BadName},
        {"a name with a C1 control", hello([](Hello& h) { h.name = "a\xC2\x85"; }), Error::BadName},
        {"a broken sequence", hello([](Hello& h) { h.name = "a\xC3"; }), Error::BadName},
        {"an overlong form", hello([](Hello& h) { h.name = "\xC0\xAF"; }), Error::BadName},
        {"a surrogate", hello([](Hello& h) { h.name = "\xED\xA0\x80"; }), Error::BadName},
        {"past U+10FFFF", hello([](Hello& h) { h.name = "\xF4\x90\x80\x80"; }), Error::BadName},
        {"25 characters", hello([](Hello& h) { h.name = std::string(25, 'a'); }), Error::BadName},
        {"an aspect too narrow", hello([](Hello& h) { h.aspect = kMinAspect - 1; }), Error::BadField},
        {"an aspect too wide", hello([](Hello& h) { h.aspect = kMaxAspect + 1; }), Error::BadField},
        {"unknown buttons",
         [](Writer& w) {
             encode(w, Input{1, 2, 0x80});
         },
         Error::BadField},
        {"a byte after an input",
         [](Writer& w) {
             encode(w, Input{1, 2, 0});
             // The input before it is whole and valid, so what is refused is the surplus: a client
             // sends one message at a time, unlike a server packet, which may hold several.
             w.u8(0);
         },
         Error::Trailing},
        {"two messages at once",
         [](Writer& w) {
             encode(w, TimeAsk{1});
             encode(w, TimeAsk{2});
         },
         Error::Trailing},
        {"a server message",
         [](Writer& w) {
             // Misplaced, not UnknownType: the type exists but goes in the other direction.
             encode(w, Leave{1, LeaveReason::View});
         },
         Error::Misplaced},
        {"an unknown type", [](Writer& w) { w.u8(0x40); }, Error::UnknownType},
        {"too long", [](Writer& w) { w.bytes.assign(kMaxClientMessage + 1, 0x03); }, Error::TooLong},
    };
    ClientMessage m;
    for (const Case& c : client) {
        Writer w;
        c.write(w);
        EXPECT_EQ(decodeClient(w.bytes.data(), w.size(), m), c.want) << c.what;
    }

    // The same scheme as hello, starting from the full sample tick.
    const auto tick = [](const std::function<void(Tick&)>& change) {
        return [change](Writer& w) {
            Tick t = sampleTick();
            change(t);
            encode(w, t);
        };
    };
    const auto enter = [](const std::function<void(Enter&)>& change) {
        return [change](Writer& w) {
            // Ten points, few enough to read in a failure and more than the one dying point needs.
            Enter e = sampleEnter(4, 10);
            change(e);
            encode(w, e);
        };
    };
    // A heading of 7 is past a full turn of about 6.283. Duplicate marks what is valid alone but
    // comes twice, such as a slot or a second tick; BadField marks a value or a combination that
    // is out of range.
    const std::vector<Case> server = {
        {"an own position not finite", tick([](Tick& t) { t.own.x = std::nan(""); }), Error::BadField},
        {"an own position far out", tick([](Tick& t) { t.own.y = -2e6; }), Error::BadField},
        {"an own heading past a turn", tick([](Tick& t) { t.own.ang = 7; }), Error::BadField},
        {"a boost ramp past 1", tick([](Tick& t) { t.own.accel = 1.5; }), Error::BadField},
        {"a turning state of 3", tick([](Tick& t) { t.own.dir = 3; }), Error::BadField},
        {"unknown own flags", tick([](Tick& t) { t.own.flags = 0x80; }), Error::BadField},
        {"a slot past the last", tick([](Tick& t) { t.snakes[0].slot = kMaxSlots; }), Error::BadField},
        {"a slot twice", tick([](Tick& t) { t.snakes[1].slot = t.snakes[0].slot; }), Error::Duplicate},
        {"unknown snake flags", tick([](Tick& t) { t.snakes[0].flags = 0x40; }), Error::BadField},
        {"an eater slot past the last", tick([](Tick& t) { t.gone[0].eater = kMaxSlots; }), Error::BadField},
        {"a pellet colour past the last", tick([](Tick& t) { t.pellets[0].colour = kPelletColours; }),
         Error::BadField},
        {"a pellet of no size", tick([](Tick& t) { t.pellets[0].size = 0; }), Error::BadField},
        {"a body of no point", enter([](Enter& e) { e.points.clear(); }), Error::BadField},
        {"more dying points than points",
         [](Writer& w) {
             Enter e = sampleEnter(4, 10);
             encode(w, e); // the encoder never writes it: the count is changed in the bytes
             // Offset of the dying count, summed from the fields before it: 13 bytes, the name's
             // 11 bytes (six characters, but three are longer than one byte), then 10 more, giving
             // 34. A change to the layout of the enter message has to be followed here.
             const size_t at = 1 + 1 + 4 + 3 + 2 + 1 + 1 + e.name.size() + 8 + 2;
             // One more than the 10 points of the body.
             w.bytes[at] = 11;
         },
         Error::BadField},
        {"an enter slot past the last", enter([](Enter& e) { e.slot = kMaxSlots; }), Error::BadField},
        {"an enter with a bad name", enter([](Enter& e) { e.name = "\n"; }), Error::BadName},
        {"a body running off the world", enter([](Enter& e) {
             // The body is sent as steps from the head, so the place a step leads to has to be
             // checked as well as the head.
             e.hx = kMaxQuarter;
             for (BodyPoint& b : e.points) b.x = 4.5e6;
         }),
         Error::BadField},
        {"a second tick",
         [](Writer& w) {
             encode(w, sampleTick());
             encode(w, sampleTick());
         },
         Error::Duplicate},
        {"two enters into one slot",
         [](Writer& w) {
             Enter a = sampleEnter(4, 3), b = sampleEnter(4, 3);
             encode(w, a);
             encode(w, b);
         },
         Error::Duplicate},
        {"a leave reason past the last",
         [](Writer& w) {
             // The cast makes a value that the enum does not name, as a damaged byte would.
             encode(w, Leave{1, LeaveReason(3)});
         },
         Error::BadField},
        {"a reject reason of 0",
         [](Writer& w) {
             encode(w, Reject{RejectReason(0), 1, 1});
         },
         Error::BadField},
        {"a reject with more",
         [](Writer& w) {
             // A reject has to be alone in its packet, so a valid message after it spoils the
             // whole.
             encode(w, Reject{RejectReason::Full, 1, 1});
             encode(w, TimeReply{});
         },
         Error::BadField},
        {"a rank past the players",
         [](Writer& w) {
             Top t;
             t.rank = 3;
             t.players = 2;
             encode(w, t);
         },
         Error::BadField},
        {"eleven top entries",
         [](Writer& w) {
             Top t;
             encode(w, t);
             // Byte 1 is the count, right after the type. No entries follow, yet the error is
             // BadField and not Truncated: the count is checked before any entry is read.
             w.bytes[1] = kTopEntries + 1;
         },
         Error::BadField},
        {"a kill of no victim", [](Writer& w) { encode(w, Kill{}); }, Error::BadField},
        {"a kill of too many victims",
         [](Writer& w) {
             encode(w, Kill{{{1, "a"}}});
             // Same as above: the count is refused before the missing victims are looked for.
             w.bytes[1] = kMaxVictims + 1;
         },
         Error::BadField},
        {"a victim with a bad name",
         [](Writer& w) {
             encode(w, Kill{{{1, "\x7F"}}});
         },
         Error::BadName},
        {"a second kill",
         [](Writer& w) {
             encode(w, Kill{{{1, "a"}}});
             encode(w, Kill{{{2, "b"}}});
         },
         Error::Duplicate},
        {"a reject with a kill",
         [](Writer& w) {
             encode(w, Reject{RejectReason::Full, 1, 1});
             encode(w, Kill{{{1, "a"}}});
         },
         Error::BadField},
        {"a welcome of another protocol",
         [](Writer& w) {
             Welcome m;
             m.protocol = 9;
             // The view is set so that the protocol is the one thing wrong.
             m.view_w = m.view_h = 1;
             encode(w, m);
         },
         Error::Version},
        {"a welcome with no view",
         [](Writer& w) {
             // The view is left at its defaults, which the decoder does not take.
             Welcome m;
             encode(w, m);
         },
         Error::BadField},
        {"a client message", [](Writer& w) { encode(w, Input{}); }, Error::Misplaced},
        {"an unknown type", [](Writer& w) { w.u8(0x90); }, Error::UnknownType},
        {"a pellet count past the bytes",
         [](Writer& w) {
             Tick t;
             encode(w, t);
             // The count is within what its field may say, so here it is the lack of bytes that is
             // reported.
             w.bytes[w.size() - 2] = 0xFF; // 255 new pellets announced, none there
         },
         Error::Truncated},
    };
    // Shared by the cases, so a refused packet must not affect how the next one is judged.
    ServerPacket p;
    for (const Case& c : server) {
        Writer w;
        c.write(w);
        EXPECT_EQ(decodeServer(w.bytes.data(), w.size(), p), c.want) << c.what;
    }
}

// cleanName repairs where the decoder refuses, dropping just the bytes that offend: after the lone
// C3 the space stays. The cut is by characters, so 25 snakes become 24 whole ones, 96 bytes, with
// none split.
TEST(Codec, NamesAreCleanedToWhatTheDecoderTakes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"tab\there", "tabhere"},
        {"broken\xC3 end", "broken end"},
        {"\xED\xA0\x80surrogate", "surrogate"},
        {std::string(30, 'x'), std::string(24, 'x')},
        {"🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍", "🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍🐍"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanName(c.in), c.out) << c.in;
        // The rule that ties the two together: whatever cleanName returns, validName accepts.
        EXPECT_TRUE(validName(cleanName(c.in)));
    }
}

TEST(Codec, HeadingBytesAndQuarterUnits) {
    EXPECT_EQ(headingToByte(0), 0);
    EXPECT_EQ(headingToByte(6.2831853071795), 0) << "a turn wraps to 0";
    // A small negative angle rounds to 0: -0.01 * 256 / 6.283 is about -0.41.
    EXPECT_EQ(headingToByte(-0.01), 0);
    EXPECT_EQ(headingToByte(3.14159265358979), 128);
    // NaN has to be caught before the conversion, since turning it into an integer is undefined in
    // C++.
    EXPECT_EQ(headingToByte(std::nan("")), 0);
    // All 256 bytes survive the trip to an angle and back, so a heading sent on again does not
    // drift.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(headingToByte(headingFromByte(uint8_t(b))), b);
    // 1.125 * 4 = 4.5, halfway between two quarters, goes to 5, and its negative to -5.
    EXPECT_EQ(toQuarter(1.125), 5) << "rounded half away from zero";
    EXPECT_EQ(toQuarter(-1.125), -5);
    // Too large a value is held at the limit rather than overflowing the integer.
    EXPECT_EQ(toQuarter(1e300), kMaxQuarter);
    EXPECT_EQ(toQuarter(std::nan("")), -kMaxQuarter);
    EXPECT_EQ(fromQuarter(toQuarter(12345.25)), 12345.25);
}

// The hash follows every value that shapes motion and leaves the rest alone.
TEST(Rules, HashFollowsTheValuesThatShapeMotion) {
    World w;
    w.setMscps(411);
    const uint32_t base = rulesHash(w, 5, 30769231);
    EXPECT_EQ(rulesHash(w, 5, 30769231), base) << "the same rules, the same hash";
    EXPECT_NE(rulesHash(w, 4, 30769231), base);
    EXPECT_NE(rulesHash(w, 5, 30769230), base);
    // Pointers to members, so one loop can change each value in turn. A new value that shapes
    // motion should be added here as well as to the hash.
    const std::vector<double WorldState::*> values = {
        &WorldState::msl,     &WorldState::nsp1, &WorldState::nsp2, &WorldState::nsp3,
        &WorldState::spangdv, &WorldState::mamu, &WorldState::cst,  &WorldState::bsep};
    for (double WorldState::*v : values) {
        const double keep = w.*v;
        // A change of one part in ten thousand has to show. It works because the values are not
        // zero: a zero would stay as it was.
        w.*v = keep * 1.0001;
        EXPECT_NE(rulesHash(w, 5, 30769231), base);
        // Put back exactly, so the next round differs from base in one value alone.
        w.*v = keep;
    }
    w.setMscps(410);
    EXPECT_NE(rulesHash(w, 5, 30769231), base);
    // Back to 411, so that the last check compares with base and just gsc and grd are changed.
    w.setMscps(411);
    w.gsc = 0.5;   // the camera is no rule
    w.grd = 21600; // the arena comes in the welcome
    EXPECT_EQ(rulesHash(w, 5, 30769231), base);
}

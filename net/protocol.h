// The wire messages of online play, as plain structs, and the limits every decoder enforces.
// docs/protocol.md describes each message byte by byte; this header is its C++ face. The server
// and both clients (desktop and web) encode and decode them with net/codec.h.
//
// A WebSocket message from a client holds exactly one client message. A WebSocket message from
// the server is a packet of one or more server messages, at most one of each kind except LEAVE
// and ENTER; the receiver applies them in the fixed order of `ServerPacket` (TICK moves the
// snakes it knew, LEAVE frees slots, ENTER fills them), whatever order they came in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// ---- versions ----
constexpr uint16_t kProtocol = 2;      // bumped on any change of a message's layout or meaning
constexpr uint32_t kTickNs = 30769231; // a room tick at 32.5 a second, nanoseconds (rounded)

// ---- message types: the first byte of each message ----
enum class MsgType : uint8_t {
    // client to server
    Hello = 0x01,
    Input = 0x02,
    TimeAsk = 0x03,
    // server to client
    Welcome = 0x81,
    Reject = 0x82,
    Tick = 0x83,
    Enter = 0x84,
    Leave = 0x85,
    Top = 0x86,
    Death = 0x87,
    TimeReply = 0x88,
    Kill = 0x89,
};

// Why a server refuses a hello.
enum class RejectReason : uint8_t {
    Version = 1,  // protocol number or rules hash differ: the client must be updated
    Full = 2,     // no room has a free place
    Rate = 3,     // too many connections or messages from this address
    BadHello = 4, // the hello was malformed (a name with control characters, broken UTF-8, ...)
    Closing = 5,  // the server is shutting down and takes no new players
    Resume = 6,   // the resume token names no snake that can be reclaimed
};
constexpr uint8_t kMaxRejectReason = 6;

// Why a snake left a client's view.
enum class LeaveReason : uint8_t {
    View = 0, // it went out of view (or the view moved away)
    Died = 1, // it died: the client fades it out
    Gone = 2, // its player left the room
};
constexpr uint8_t kMaxLeaveReason = 2;

// ---- limits (the decoders refuse anything past them) ----
constexpr size_t kMaxNameBytes = 96;         // UTF-8 bytes of a name
constexpr size_t kMaxNameChars = 24;         // code points of a name
constexpr size_t kMaxClientMessage = 128;    // bytes of one client message (a hello is at most 123)
constexpr size_t kMaxServerPacket = 1 << 18; // bytes of one server packet
constexpr uint8_t kMaxSlots = 200;           // visible snakes a client is told of at once: slots 0..199
constexpr uint8_t kOwnSlot = 0xFF;           // slot byte naming the client's own snake
constexpr uint8_t kNoSlot = 0xFE;            // slot byte naming no snake the client knows
constexpr uint16_t kMaxBodyPoints = 4096;    // points of one body in an ENTER
constexpr uint16_t kMaxPellets = 8192;       // pellets gone or new in one TICK, each
constexpr uint8_t kTopEntries = 10;          // entries of a TOP at most
constexpr uint8_t kMaxVictims = 32;          // victims of a KILL at most (more wait for the next packet)
constexpr uint8_t kPelletColours = 28;       // colour indexes 0..27
constexpr uint16_t kMinAspect = 250;         // view aspect (width / height) in thousandths: 0.25 ..
constexpr uint16_t kMaxAspect = 4000;        // .. 4
constexpr double kMaxCoord = 1e6;            // |world coordinate| of an exact own position
constexpr int32_t kMaxQuarter = 1 << 24;     // |head coordinate| in quarter units (4M world units)

using Token = std::array<uint8_t, 16>; // a resume token; all zero is no token

// Buttons of an INPUT.
constexpr uint8_t kButtonBoost = 1;
constexpr uint8_t kButtonsKnown = kButtonBoost;

// ---- client to server ----
struct Hello {
    uint16_t protocol = kProtocol;
    uint32_t rules = 0;     // the client's rules hash (net/rules.h)
    std::string name;       // at most 24 characters of valid UTF-8, no control characters
    uint8_t skin = 0;       // skin code; the server clamps it to its skins
    uint16_t aspect = 1778; // view width / height, thousandths, 250..4000
    Token token{};          // resume token of a snake to reclaim, or all zero
};

struct Input {
    uint32_t seq = 0;     // the client's count of inputs, rising by one each
    uint16_t heading = 0; // wanted heading, 65536 steps to a turn (world/command.h)
    uint8_t buttons = 0;  // kButtonBoost; other bits must be 0
};

struct TimeAsk {
    uint32_t client_ms = 0; // the client's clock, echoed in the reply
};

// One decoded client message.
struct ClientMessage {
    MsgType type = MsgType::Hello;
    Hello hello;
    Input input;
    TimeAsk time;
};

// ---- server to client ----
struct Welcome {
    uint16_t protocol = kProtocol;
    uint32_t rules = 0;              // the server's rules hash
    uint32_t snake_id = 0;           // the client's own snake
    uint32_t tick = 0;               // the room's tick count now
    Token token{};                   // resume token of this snake
    uint64_t server_us = 0;          // the server's clock, microseconds
    uint32_t tick_ns = kTickNs;      // room tick period, nanoseconds
    uint8_t world_ticks = 5;         // world ticks of 8 ms in one room tick
    double arena = 16384;            // arena radius and centre coordinate, world units
    uint16_t view_w = 0, view_h = 0; // half width and half height of the view, world units
    std::string name;                // the name as the server kept it
    uint8_t skin = 0;                // the skin as the server kept it
};

struct Reject {
    RejectReason reason = RejectReason::Version;
    uint16_t protocol = kProtocol; // the server's protocol number
    uint32_t rules = 0;            // the server's rules hash
};

// The client's own snake, exact: what its prediction starts from.
struct OwnState {
    double x = 0, y = 0;    // head, world units
    double ang = 0;         // heading, radians [0, 2pi)
    double sp = 0;          // speed, world units per 4 ticks
    double accel = 0;       // boost ramp 0..1
    double fam = 0;         // growth owed towards the next point, points, -4..65536
    uint16_t wang = 0;      // wanted heading as applied, 65536 steps
    uint16_t sct = 0;       // living body points
    uint8_t dir = 0;        // turning: 0 none, 1 towards smaller angles, 2 towards larger
    uint8_t flags = 0;      // kOwnBoost, kOwnLaid
    uint32_t input_seq = 0; // the last input the room applied
    int16_t lx = 0, ly = 0; // (kOwnLaid) the laid point from the head, quarter units
};
constexpr uint8_t kOwnBoost = 1; // boost held
constexpr uint8_t kOwnLaid = 2;  // a body point was laid since the last packet (at lx, ly)
constexpr uint8_t kOwnKnown = kOwnBoost | kOwnLaid;

// One visible snake's change since the last packet, against what the client rebuilt.
struct SnakeDelta {
    uint8_t slot = 0;       // 0..kMaxSlots-1
    uint8_t flags = 0;      // kDeltaLaid, kDeltaLength, kDeltaBoost (kDeltaWide is the encoder's)
    int32_t dx = 0, dy = 0; // head movement, quarter units: -127..127, or -32767..32767 wide
    uint8_t heading = 0;    // heading, 256 steps to a turn
    int32_t lx = 0, ly = 0; // (kDeltaLaid) the laid point from the new head, quarter units, wide as dx, dy
    uint16_t sct = 0;       // living body points (with kDeltaLength)
    uint8_t fam = 0;        // owed growth, 1/255 of a point (with kDeltaLength)
};
constexpr uint8_t kDeltaLaid = 1;   // a point was laid (where lx, ly say)
constexpr uint8_t kDeltaLength = 2; // sct and fam follow
constexpr uint8_t kDeltaBoost = 4;  // boosting
constexpr uint8_t kDeltaWide = 8;   // dx, dy are 16-bit
constexpr uint8_t kDeltaKnown = 15;

struct PelletGone {
    uint32_t id = 0;
    uint8_t eater = kNoSlot; // slot of the snake that ate it, kOwnSlot, or kNoSlot
};

struct PelletNew {
    uint32_t id = 0;
    uint16_t x = 0, y = 0; // world units, rounded
    uint8_t size = 0;      // eighths of a world unit, 1..255
    uint8_t colour = 0;    // 0..27
    uint8_t flags = 0;     // kPelletFast: dropped by a snake (grows in faster)
};
constexpr uint8_t kPelletFast = 1;
constexpr uint8_t kPelletKnown = kPelletFast;

struct Tick {
    uint32_t tick = 0; // the room tick this packet shows
    OwnState own;
    bool has_own = false;           // false while the client has no living snake
    std::vector<SnakeDelta> snakes; // at most kMaxSlots, each slot once
    std::vector<PelletGone> gone;   // pellets eaten or removed
    std::vector<PelletNew> pellets; // pellets that came into the view or were made in it
};

struct BodyPoint {
    double x = 0, y = 0; // world units (as rebuilt: exact on both sides)
};

// A snake coming into view (or its body sent again), with its whole body.
struct Enter {
    uint8_t slot = 0; // 0..kMaxSlots-1, or kOwnSlot for the client's own snake
    uint32_t id = 0;  // the room's snake id
    uint8_t skin = 0;
    uint8_t flags = 0;   // kDeltaBoost
    uint8_t heading = 0; // 256 steps to a turn
    uint16_t sct = 0;    // living body points
    uint8_t fam = 0;     // 1/255 of a point
    std::string name;
    int32_t hx = 0, hy = 0;        // head, quarter units
    uint16_t dying = 0;            // how many of the points (from the tail) are dying
    std::vector<BodyPoint> points; // tail first (as the world keeps them), 1..kMaxBodyPoints
};

struct Leave {
    uint8_t slot = 0;
    LeaveReason reason = LeaveReason::View;
};

struct TopLine {
    uint32_t id = 0; // snake id (the client's own id marks its own line)
    uint32_t score = 0;
    std::string name;
};

struct Top {
    std::vector<TopLine> entries; // best first, at most kTopEntries
    uint16_t rank = 0;            // the client's rank, 1-based; 0 while it has no snake
    uint16_t players = 0;         // snakes in the room
    uint32_t score = 0;           // the client's score
};

struct Death {
    uint32_t killer = 0; // the killer's snake id, 0 for the arena's edge
    uint32_t score = 0;  // final score
    std::string killer_name;
};

// Snakes the client's own snake killed (they died on its body) since the last KILL it was sent.
struct Victim {
    uint32_t id = 0; // the victim's snake id
    std::string name;
};
struct Kill {
    std::vector<Victim> victims; // 1..kMaxVictims, in the order they died
};

struct TimeReply {
    uint32_t client_ms = 0; // echoed from the TIME the client sent
    uint64_t server_us = 0; // the server's clock when it answered
    uint32_t tick = 0;      // the room's tick count then
};

// One decoded server packet. Vectors keep their capacity between packets when reused.
struct ServerPacket {
    bool has_welcome = false, has_reject = false, has_tick = false, has_top = false, has_kill = false,
         has_death = false, has_time = false;
    Welcome welcome;
    Reject reject;
    Tick tick;
    std::vector<Leave> leaves;
    std::vector<Enter> enters; // only the first enter_count are this packet's
    size_t enter_count = 0;
    Top top;
    Kill kill;
    Death death;
    TimeReply time;
};

} // namespace net

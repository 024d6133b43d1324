// What a client knows of its room, rebuilt from the server's packets: its own snake, the snakes
// in its view by slot with their bodies, and the pellets it was told of. The client keeps one to
// draw from; the server keeps one for each client as its model of that client (net/view.h), and
// takes every delta from it, so the two are the same bit for bit and rounding never adds up.
//
// The body rules here are the world's (world/motion.cpp) on rebuilt points: a laid point is
// appended at the place the packet gives, the older points are pulled towards their newer
// neighbours, the oldest living points die until `sct` live, and a dying point is dropped
// kDyingTicks room ticks later. Only + - * / are used, so every platform rebuilds alike.
#pragma once

#include "net/codec.h"
#include "net/protocol.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

constexpr uint32_t kDyingTicks = 134; // room ticks a dying point is kept (the world's fade: 1 / (0.0015 * 5))
constexpr size_t kMaxMirrorPoints = 2 * kMaxBodyPoints; // a body never holds more (its oldest go)
constexpr double kBodyPull = 0.43; // the world's pull of a point towards its newer neighbour (cst)

struct MirrorPoint {
    double x = 0, y = 0; // world units
    bool dying = false;  // no longer part of the living body
    uint32_t age = 0;    // room ticks since it began to die
};

struct MirrorSnake {
    bool used = false;
    uint32_t id = 0;
    std::string name;
    uint8_t skin = 0;
    uint8_t heading = 0; // 256 steps to a turn
    bool boost = false;
    uint16_t sct = 0;             // living points as the server counts them
    uint8_t fam = 0;              // owed growth, 1/255 of a point
    double hx = 0, hy = 0;        // head, world units
    std::vector<MirrorPoint> pts; // tail first
    uint32_t live = 0;            // points of pts not dying
    uint32_t entered_tick = 0;    // the tick of its last ENTER (a fresh snake fades in)
};

struct MirrorPellet {
    uint32_t id = 0;
    uint16_t x = 0, y = 0; // world units
    uint8_t size = 0;      // eighths of a unit
    uint8_t colour = 0;
    uint8_t flags = 0;
};

// Half the width and height of a client's view, world units: the screen (480 units high, the
// aspect wide) at the zoom the drawing takes for a snake of `sct` points, and the drawing's own
// margin around it.
struct ViewHalf {
    double w = 0, h = 0;
};
ViewHalf viewHalf(uint16_t aspect, uint32_t sct);
// Pellets farther than this beyond the view (either axis) are forgotten by both sides after a TICK.
constexpr double kPelletLeaveMargin = 240;

// The body rules, shared by the mirror and the view's checks.
void layPoint(MirrorSnake& s, double x, double y);  // append, then pull the older points
void settleLiving(MirrorSnake& s, uint32_t living); // the oldest living points die until `living` live
void ageDying(MirrorSnake& s, uint32_t ticks);      // dying points age; the expired ones are dropped

class Mirror {
  public:
    explicit Mirror(uint16_t aspect = 1778) : aspect_(aspect) {}

    // Everything forgotten (a new connection); the view is `aspect` (thousandths) wide.
    void reset(uint16_t aspect);
    // Applies a decoded packet (or, on the server, the packet just encoded). A packet that names
    // a slot not in use or a pellet not known (or one known as new) is refused with
    // Error::Unknown, and then nothing has changed.
    Error apply(const ServerPacket& p);

    bool welcomed = false;
    Welcome welcome;       // the last WELCOME
    uint32_t tick = 0;     // tick of the last TICK
    bool has_tick = false; // a TICK has come
    bool has_own = false;  // the own snake lives
    OwnState own;          // as the last TICK gave it
    MirrorSnake own_snake; // the own snake's body (its head is own.x, own.y)
    std::array<MirrorSnake, kMaxSlots> slots;
    std::vector<MirrorPellet> pellets; // sorted by id

    const MirrorPellet* pellet(uint32_t id) const;
    // The slot of a snake id among the snakes in view, or kNoSlot.
    uint8_t slotOf(uint32_t id) const;
    uint16_t aspect() const { return aspect_; }
    // Where set, the ids of the pellets forgotten for being far are appended here.
    std::vector<uint32_t>* forgotten = nullptr;

  private:
    Error check(const ServerPacket& p);
    void applyTick(const Tick& t);
    void applyEnter(const Enter& e);
    void forgetFarPellets();
    uint16_t aspect_;
    std::vector<uint32_t> scratch_; // sorted ids of a packet's gone pellets
};

} // namespace net

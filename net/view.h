// Each client's view of a room, on the server: which snakes and pellets a client is sent, and
// the packet of each room tick built against what the client has (its Mirror, net/mirror.h).
//
//     net::RoomIndex index;                         // one a room
//     net::ClientView view(snake_id, hello.aspect); // one a client
//     ... room.step();
//     index.build(room);                            // once a room tick
//     for each client whose last write has finished:
//         writer.clear();
//         view.update(index, writer);               // TICK, LEAVEs, ENTERs
//         encode(writer, top) / encode(writer, death) // when there are
//         send(writer.bytes);
//
// A client that skips ticks (its write had not finished) is simply not updated: the next update
// takes every step from what it was really sent.
//
// Hysteresis: a snake comes into view when the box around its head and living points reaches
// within kSnakeEnterPad of the screen's box (net::viewHalf around the own head), and leaves only
// past kSnakeLeaveMargin; pellets likewise with kPelletEnterPad and kPelletLeaveMargin (the client
// forgets the far ones by the same rule, unasked). Slots are the snakes' bytes on the wire, given
// from the smallest free one and free again after a LEAVE. Bodies entering the view share a budget
// of about 2 KB a packet, nearest first; one that does not fit waits for a later packet.
#pragma once

#include "net/codec.h"
#include "net/mirror.h"
#include "world/view_box.h"

#include <cstdint>
#include <vector>

class Room;
struct MyVonk;
struct Mydtem;

namespace net {

constexpr double kSnakeEnterPad = 60;     // world units beyond the screen's box where a snake enters
constexpr double kSnakeLeaveMargin = 300; // and beyond that where it leaves
constexpr double kPelletEnterPad = 40;    // (kPelletLeaveMargin is in mirror.h)
constexpr size_t kBodyBudget = 2048;      // bytes of ENTERs a packet, about

// What every view of a room reads of it in one room tick: the snakes with the boxes of their
// heads and living points, the pellets by cell, and the pellets the last ticks' events named.
// Built once every room tick, right after the step (the events are the step's).
class RoomIndex {
  public:
    struct Snake {
        const MyVonk* s = nullptr;
        uint32_t id = 0;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // box of the head and living points, world units
    };
    void build(const Room& room);

    const Room* room = nullptr;
    uint32_t tick = 0;
    std::vector<Snake> snakes;
    const Snake* find(uint32_t id) const; // a snake of the room by id, or nullptr
    // Calls f(const Mydtem&, uint32_t id) for the pellets inside the box.
    template <class F> void pelletsIn(double x1, double y1, double x2, double y2, F&& f) const;
    // The ids of the pellets added, eaten or removed in a tick, while that tick is one of the
    // last kEventTicks built one after the other; nullptr otherwise.
    static constexpr uint32_t kEventTicks = 64;
    struct Touched {
        uint32_t id = 0;
        double x = 0, y = 0; // where the pellet is, or NaN when it is gone
    };
    const std::vector<Touched>* touched(uint32_t at) const;

  private:
    static constexpr double kCell = 512;
    std::vector<Touched> touched_[kEventTicks]; // by tick % kEventTicks
    uint32_t touched_from_ = 0;                 // the oldest tick of touched_ that is kept
    bool built_ = false;
    std::vector<int32_t> by_id_; // snake id -> index in snakes, -1
    int32_t side_ = 0;
    std::vector<std::vector<uint32_t>> cells_; // pellet ids, row by row
};

// Counts of what the updates sent, for benchmarks and the server's figures.
struct ViewCounts {
    uint64_t packets = 0, bytes = 0;      // updates and their bytes
    uint64_t enter_bytes = 0, enters = 0; // bodies sent (refreshes included)
    uint64_t refreshes = 0;               // bodies sent again to a snake already in view
    uint64_t deltas = 0, pellets_new = 0, pellets_gone = 0;
};

class ClientView {
  public:
    ClientView(uint32_t snake_id, uint16_t aspect);

    // The client's snake (a new one after a death, for instance).
    void setSnake(uint32_t snake_id) { snake_id_ = snake_id; }
    uint32_t snakeId() const { return snake_id_; }
    // After the client's snake died, the view follows this snake (its killer) while it lives;
    // 0: it stays where the client's snake died.
    void watch(uint32_t snake_id) { watched_id_ = snake_id; }
    uint32_t watched() const { return watched_id_; }
    // What the client's screen held at the last update, `pad` units wider each way.
    ViewBox lastBox(double pad) const { return ViewBox::around(cx_, cy_, half_.w + pad, half_.h + pad); }
    // Appends this room tick's TICK, LEAVEs and ENTERs for the client to `w`, and applies them to
    // the model of the client.
    void update(const RoomIndex& index, Writer& w);

    const Mirror& model() const { return model_; } // what the client has
    ViewCounts counts;
    size_t body_budget = kBodyBudget;

  private:
    struct Candidate {
        const RoomIndex::Snake* snake;
        double d2;    // squared distance of its head from the view's centre
        int32_t slot; // its slot when it is sent again, -1 for a new one
    };
    bool inBox(const RoomIndex::Snake& s, double pad) const;
    void fillEnter(Enter& e, const MyVonk& s, uint8_t slot);
    void ownState(const MyVonk& s, Tick& t, bool& refresh_own);
    void snakeDelta(const RoomIndex::Snake& rs, uint8_t slot, Tick& t, bool& refresh);
    void pelletChanges(const RoomIndex& index, Tick& t);
    void reconcilePellet(const RoomIndex& index, uint32_t id, Tick& t); // gone or new against the room
    struct Known {
        uint16_t x = 0, y = 0;
        uint8_t size = 0;
        bool known = false;
    };
    std::vector<Known> known_;                     // by pellet id: what the client has (as model_.pellets)
    std::vector<uint32_t> scratch_;                // ids to look at
    std::vector<uint32_t> forgotten_;              // ids the model forgot
    bool updated_ = false;                         // an update has been made
    uint32_t last_tick_ = 0;                       // the tick of the last update
    double bx1_ = 0, by1_ = 0, bx2_ = 0, by2_ = 0; // the pellets' enter box of the last update
    uint8_t eaterSlot(const RoomIndex& index, const Mydtem& f) const;

    uint32_t snake_id_;
    uint32_t watched_id_ = 0; // followed once the own snake is dead (0 none)
    Mirror model_;
    ServerPacket packet_; // reused: its vectors keep their room
    std::vector<Candidate> candidates_;
    std::vector<uint8_t> slot_by_index_; // the slot of each of the index's snakes, kNoSlot
    double cx_ = 0, cy_ = 0;             // the view's centre this update
    ViewHalf half_;
    bool centred_ = false;
};

// The TOP a client is sent: the room's top list with names, and the client's own rank and score.
void fillTop(const Room& room, uint32_t snake_id, Top& out);

} // namespace net

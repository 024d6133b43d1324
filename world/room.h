// A room: one arena stepped for any number of players and computer snakes, on the offline
// game's own rules (motion, boost, eating, remains, collisions, the computer's steering).
// What differs from the offline game is the room's policy, switched in the same step
// functions: food is kept over the whole arena (not near one player), computer snakes fill
// the room to a target and leave only where no player's view holds them, and the top list
// is the real one, from the snakes' lengths.
//
// A room knows no clock and no socket: `step()` advances it one room tick, which is 5 world
// ticks, run as two sub-steps of 2.5 ticks (at 32.5 room ticks a second the world runs 162.5
// ticks a second, as the offline game does). The rules' millisecond timers (the 100 ms pass,
// the boost's cost, births, hunts) run from the tick count, `RoomConfig::ms_per_tick` a
// tick; nothing reads a wall clock, and the random source is the room's own, from its seed,
// so two rooms given the same seed and the same calls are equal bit for bit.
//
// Use (the room server, one strand a room):
//
//     Room room(config);
//     int32_t id = room.join(name, skin);     // a snake for a remote player
//     room.command(id, cmd);                  // whenever its INPUT arrives; the latest wins
//     room.setView(id, box);                  // whenever its view moves (before each step)
//     room.step();                            // one room tick
//     for (const SnakeEvent& e : room.events().snakes) ...   // what that tick did
//     room.snake(id)->xx ...                  // and what it left, for the encoders
//
// Snakes are the world's records (`MyVonk`, world/snake.h); what the encoders read of one:
// its head `xx, yy` (world units), heading `ang` (radians; headingToWire gives the wire's
// steps), speed `sp` (the head advances sp / 4 a tick), scale `sc`, its body `pts` (tail
// first; the points from the first one not `dying` to the newest are the live body),
// `laid` (points laid during the last step: 0 or 1 at the game's speeds), `sct` and `fam`
// (length), `nick`, `rcv` (skin), `accelerating` (boosting), `dead` (fading out). Pellets are
// `Mydtem` records named by `pelletId`: position `xx, yy`, size `sz`, colour `cv`,
// `eaten` (world/pellet.h).
#pragma once

#include "world/command.h"
#include "world/events.h"
#include "world/view_box.h"

#include "base/random.h"
#include "platform/stage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The room reaches its world through a pointer, so that a unit that only steps or reads a room
// (the server, the wire, a client) is not rebuilt when the world's class changes; what the
// encoders read of a snake or a pellet is in world/snake.h and world/pellet.h.
class World;
struct MyVonk;
struct Mydtem;

struct RoomConfig {
    uint64_t seed = 1;           // the room's random source
    int32_t snakes = 100;        // computer snakes fill the room up to this many snakes in all
    int32_t food = 6000;         // pellets kept over the arena
    int32_t food_max = 9000;     // above this many, pellets that no player sees are culled
    int32_t births_per_pass = 4; // computer snakes born at most a 100 ms pass, below the target
    // The rules' timers, ms a world tick. The offline game's timers run on its wall clock
    // while its world runs 1.3 times fast, 80/13 ms a tick; a room stepped at 32.5 room ticks
    // a second runs 162.5 world ticks a second, which is the same 80/13 ms of real time a
    // tick. So the 100 ms pass, boost payments, births and hunts come round as often a tick as
    // offline and as often a second of real time (at 8 a boost would cost 1.3 times the length
    // a distance).
    double ms_per_tick = 80.0 / 13;
    std::vector<std::string> names; // names of the computer snakes, chosen at random
    double join_radius = 0.8;       // players join within this part of the playable radius of the centre
};

// One line of the top list.
struct TopEntry {
    int32_t id = 0;    // the snake's id
    int32_t score = 0; // its length as the score shows it
    friend bool operator==(const TopEntry& a, const TopEntry& b) {
        return a.id == b.id && a.score == b.score;
    }
};

class Room {
  public:
    static constexpr int kWorldTicks = 5;      // world ticks a room tick
    static constexpr int kSubSteps = 2;        // run as this many sub-steps of 2.5 ticks
    static constexpr double kTicksPerS = 32.5; // room ticks a second of game time
    static constexpr size_t kTopLength = 10;   // lines of the top list

    explicit Room(const RoomConfig& config);
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room();

    // ---- players ----
    // A new snake for a player (Controller::Remote) somewhere in the arena clear of the other
    // snakes' bodies, heading the way it was placed; its id (1..65535), or 0 when no id is free.
    // The name is cut to 24 characters; skins out of range are brought into it.
    int32_t join(const std::string& name, int32_t skin);
    // The latest command of a player's snake: its wanted heading is taken every sub-step (a
    // NaN heading keeps the last one), its boost when the bit changes (so a snake too short to
    // boost stops until the button is pressed again, as offline). Unknown or dead ids are ignored.
    void command(int32_t id, const SnakeCommand& cmd);
    // Who steers a snake: Computer steers a disconnected player's snake by the computer's rules
    // until Remote hands it back (its heading then follows the last command again; its boost
    // from the command's next press, or at once when the last command holds it).
    void setController(int32_t id, Controller who);
    // The player is gone: its snake leaves at once (no remains), with a Left event at the next
    // step. Unknown or dead ids are ignored.
    void leave(int32_t id);
    // What the player's screen shows; computer snakes are culled and born outside every view.
    void setView(int32_t id, const ViewBox& view);
    // A player whose snake died and who still watches the room (its killer) from `view`: for the
    // next step, computer snakes there stay and none is born there, as in a living player's view.
    void watchFrom(const ViewBox& view) { watching_.push_back(view); }

    // ---- stepping ----
    // One room tick.
    void step();
    // What the last step did, with the joins and leaves before it (since the step before).
    // A dead snake's id is given to no new snake until the events naming its death are dropped
    // (by the next join, leave, setController or step).
    const WorldEvents& events() const;
    // Room ticks stepped.
    uint64_t tick() const { return tick_; }

    // ---- reading ----
    // The longest living snakes, longest first (ties: the smaller id first), at most kTopLength.
    const std::vector<TopEntry>& top() const { return top_; }
    // 1 for the longest living snake; 0 for an id not alive.
    int32_t rank(int32_t id) const;
    // A living or fading snake by id, or nullptr.
    const MyVonk* snake(int32_t id) const;
    // Every snake record in the world, living and fading.
    const std::vector<MyVonk*>& snakes() const;
    // The pellets: entries 0 .. pelletCount()-1 of pellets().
    const std::vector<Mydtem*>& pellets() const;
    int32_t pelletCount() const;
    const Mydtem* pellet(uint32_t id) const;
    uint32_t pelletId(const Mydtem& f) const; // the id a pellet goes by (World::pelletId)
    // The snake a pellet flies into while it is eaten, or nullptr once that snake is released.
    const MyVonk* eaterOf(const Mydtem& f) const;
    // A snake's length as the score shows it (World::shownLength).
    int32_t score(const MyVonk& s) const;
    double arenaRadius() const; // the arena's radius, also its centre's coordinate (World::grd)
    int32_t players() const;    // living snakes not steered by the computer's own choice
    int32_t computers() const;  // living computer snakes
    const World& world() const { return w_; }
    const RoomConfig& config() const { return config_; }
    // Test and bench access (the rules' tuning, pools).
    World& worldForTests() { return w_; }

    // The world tuning of a room, for a client's own world that predicts its snake.
    static void setUpWorld(World& w);

  private:
    struct Clock : plat::Stage {
        double ms = 0;
        Random rng;
        double nowMs() override { return ms; }
        double random() override { return rng.next(); }
    };
    MyVonk* find(int32_t id) const;
    void beginBatch(); // the events read, a new batch begins
    void subStep(int k);
    void updateTop();

    RoomConfig config_;
    Clock clock_;
    std::unique_ptr<World> world_;
    World& w_; // *world_
    uint64_t tick_ = 0;
    bool clear_next_ = false; // the events have been handed out: the next call starts anew
    int32_t next_player_id_ = 1;
    std::vector<TopEntry> top_, top_scratch_;
    std::vector<ViewBox> watching_; // the views of players with no snake, for the next step
};

// ---- the client's predictor ----
// One room tick of one snake's own motion, exactly as the room steps it: for each sub-step the
// command (heading, boost edge), the boost ramp, turning, the head's advance, laying a point
// and the body's pulls, and the dying tail. What only the server knows is left out: eating,
// the boost's cost, collisions and death. So from the last confirmed state of its own snake
// (in a world set up by Room::setUpWorld, with the same tables), a client replays its inputs
// not yet confirmed, one predictRoomTick each, and lands where the room will put it as long as
// the snake neither eats nor pays for a boost meanwhile; the next confirmed state corrects it.
void predictRoomTick(World& w, MyVonk& s, const SnakeCommand& cmd);

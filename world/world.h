// The world state of the controller (arena settings, containers, lookup tables) and World, the
// class of its rules, which the layers above inherit. The records it holds are plain data in
// their own headers (world/snake.h, world/pellet.h, world/point.h, world/food_batch.h), as are
// the commands in (world/command.h), the events out (world/events.h, world/show_event.h) and
// the rules that stand alone (world/heading.h, world/sweep.h, world/name.h, world/smoothing.h),
// so that a unit that needs only one of them includes that one. The simulation lives in
// world/*.cpp.
//
// Ownership: every snake, pellet, body point and food cell batch is a record of one of the
// world's pools (`snake_pool`, `food_pool`, `point_pool`, `batch_pool`; base/pool.h): made once,
// at a stable address, and reused after it is released. The lists hold plain pointers into
// them: `snakes`, `os`, `foods`, `food_batches`, a snake's `pts` and the free points
// `points_dp`. A snake is released when it leaves the world, except the player's `snake`,
// which stays whole (after it has left `snakes` too) until the next reset releases it; a
// pellet when it leaves `foods`; a body point with the snake that held it (a point in
// `points_dp` stays in use: the rules keep it aside and lay it first); batches are never
// released. What may outlive its target is a handle, seen as gone once the record is
// released: a pellet's eater (`eaten_by`: while it flies into the mouth it follows the eater
// only while the eater is in `snakes`), a computer snake's target pellet (`target_food`, with
// a copy of what the steering reads, since the snake keeps steering for a pellet that has
// left `foods` until it chooses again).
#pragma once

#include "base/num.h"
#include "base/pool.h"
#include "platform/stage.h"
#include "world/constants.h"
#include "world/events.h"
#include "world/food_batch.h"
#include "world/pellet.h"
#include "world/point.h"
#include "world/show_event.h"
#include "world/snake.h"
#include "world/view_box.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// One placement of a drawn body image (scratch, reused every drawing pass).
struct MyVonkIllu {
    double x = kNaN, y = kNaN, ang = kNaN; // world position and angle of one drawn body image
    bool iiv = false;                      // inside the drawn area
};

// An entry of the invented top list.
struct LeaderEntry {
    std::string n; // name
    double v = 0;  // length
};

// Whose rules a step follows where the offline game and a room differ (world/room.h).
enum class WorldPolicy : uint8_t {
    Offline, // one player: food seeded near it, far snakes culled, the invented leaderboard
    Room,    // any number of players: food over the arena, snakes to a target, out of every view
    Client,  // an online game's drawing: a room server moves every snake; only the food grows here
};

// World fields of the controller.
struct WorldState : WorldConstants {
    // Platform and frame clock: set by the host and the frame driver, read by every step
    plat::Stage* stg = nullptr;   // the platform stage: wall clock and random source
    double ctm = kNaN;            // wall-clock time of this frame, ms
    double ltm = kNaN;            // previous frame, ms
    double vfr = 0;               // ticks of 8 ms in this frame
    double fr = 0, lfr = 0;       // ticks run, now and at the previous frame
    int32_t vfrb = 0;             // whole ticks completed this frame
    double fr2 = 0, lfr2 = 0;     // half ticks run, now and at the previous frame
    int32_t vfrb2 = 0;            // whole half ticks completed this frame
    double ccfr = 0;              // frames run, up to 8
    std::vector<ShowEvent> shows; // what the world asks to be shown, oldest first
    bool presenting = false;      // a presenting side takes `shows` (off: none is kept)

    // Smoothing tables (easing weights of the drawn length, link and head rings)
    std::vector<double> lfas, rfas, hfas;  // weights of the length, link and head smoothing rings
    int32_t lfc = 128, rfc = 42, hfc = 92; // their lengths, slots
    std::vector<std::string> fake_names;   // invented player names not yet handed out

    // World settings (the fixed numbers are WorldConstants)
    double grd = 16384;                        // arena radius and centre coordinate
    double grd98 = kNaN;                       // playable radius
    int32_t sector_size = 480;                 // food cell side
    double msl = 42;                           // body point spacing, world units
    double bsep = 8.5;                         // drawn body image spacing per unit of scale
    double nsp1 = 4.25, nsp2 = 0.5, nsp3 = 12; // base speed, speed per unit of scale, boost top speed
    double spangdv = 4.8;                      // speed at which turning reaches its full rate
    double mamu = 0.033;                       // turning rate at full agility, radians a tick
    double cst = 0.43;                         // pull of a body point towards its newer neighbour
    double gsc = 1.01;                         // camera zoom
    double mscps = 0;                          // entries of the length tables fmlts, fpsls

    // Containers
    // The records (see the top of this file); declared before the lists that point into them.
    Pool<MyVonk> snake_pool;
    Pool<Mydtem> food_pool;
    Pool<MyvonkDari> point_pool;
    Pool<MyVonktems> batch_pool;
    using RegistryNodes = Pool<NodeBlock<64>>;
    using Registry =
        std::unordered_map<std::string, MyVonk*, std::hash<std::string>, std::equal_to<std::string>,
                           PoolAllocator<std::pair<const std::string, MyVonk*>>>;
    RegistryNodes os_nodes; // the entries of os

    std::vector<MyVonk*> snakes;                     // new snakes at index 0; walked from the end
    MyVonk* snake = nullptr;                         // the player's (or preview) snake
    Registry os{Registry::allocator_type(os_nodes)}; // living snakes by "s" + id
    std::vector<Mydtem*> foods;                      // dense: live entries 0..foods_cm1
    int32_t foods_cm1 = -1;                          // index of the last live pellet, -1 for none
    MyVonkMarDone points_dp;                         // free body points for reuse
    std::vector<MyVonktems*> food_batches;           // never removed, only released and reused
    std::vector<MyVonkIllu> segs;                    // scratch body image placements of the drawing
    int32_t sgc = 0;                                 // segs made so far
    bool playing = false, single_player = false; // a game (or the chooser) is on; a single-player game is on
    bool has_moving_food = false;                // moving_food_batch holds pellets this frame
    // The offline player's view, as the screen last showed it (World::viewPlayer), world units,
    // bounds inclusive: the food box (pellets in it are drawn as they move), and the culling box
    // (computer snakes with no live point in it are dropped).
    double fpx1 = kNaN, fpy1 = kNaN, fpx2 = kNaN, fpy2 = kNaN;
    double spx1 = kNaN, spy1 = kNaN, spx2 = kNaN, spy2 = kNaN;

    // Computer snakes
    double last_fake_snake_creation_tm = 0; // ms of the last birth attempt; never reset
    double allow_violence_after_tm = 0;     // ms; no hunt starts before it (all snakes share it)

    std::vector<MyvonkDari*> birth_pts; // scratch body of a computer snake being born

    // Room policy: set by the room (world/room.cpp); the offline game keeps these defaults
    WorldPolicy policy = WorldPolicy::Offline;
    bool record_events = false;         // steps append what they did to `events`
    WorldEvents events;                 // what the steps did since the room last cleared it
    int32_t target_snakes = 0;          // computer snakes fill the room up to this many snakes
    int32_t food_target = 0;            // pellets seeded over the arena up to this many
    int32_t food_max = 0;               // above this many, pellets in no view are culled
    int32_t births_per_pass = 1;        // computer snakes born at most a 100 ms pass
    std::vector<ViewBox> views;         // every player's view, set before each step
    std::vector<MyVonk*> player_snakes; // scratch of the steering: the living players' snakes
    // Pellets by cell, so that a mouth or a search looks at the cells near it only: cells of
    // food_grid_cell units, row by row; a pellet knows its place (grid_cell, grid_slot).
    std::vector<std::vector<Mydtem*>> food_grid;
    int32_t food_grid_side = 0;    // cells a row
    double food_grid_cell = 512;   // side of a cell, world units
    std::vector<uint8_t> held_ids; // ids that died this step: not given out again until it ends

    // Timers of the single-player step, ms of their last run
    double lcfsbtm = 0; // far computer snakes dropped
    double lfhsutm = 0; // leaderboard updated
    double lspfmtm = 0; // the 100 ms pass

    bool choosing_skin = false; // the skin chooser is open: the preview snake stands still

    // Camera
    double view_xx = 0, view_yy = 0; // world point at the screen centre
    double lvx = 0, lvy = 0;         // camera of the previous drawing

    // Skin tables (filled by the skin set-up of the drawing side; empty in a world alone)
    std::vector<int32_t> rrs, ggs, bbs;         // colour table, 28 entries, channels 0..255
    std::vector<std::vector<int32_t>> rbcs_pre; // skin code 0..255 -> colour pattern

    // The player and the game
    std::string my_nick;               // the player's name, at most 24 characters
    int32_t rank = 0, snake_count = 0; // the player's rank; the pretended player count
    LeaderEntry fake_me;               // the player's leaderboard entry
    std::vector<LeaderEntry> fake_top; // sorted by v ascending; fake_me's copy at fake_me_pos
    int32_t fake_me_pos = -1;          // index of the player's entry in fake_top

    // Game flow
    double jcfr = 0;                               // 0 menu shown .. 1 game shown
    double dead_mtm = -1;                          // time of the player's death, -1 when no end wait runs
    bool want_ad = false;                          // the fade back to the menu shows an advert
    bool whichAdd = false;                         // false: advert service A shows the next interstitial
    double final_score = 0;                        // score of the game that ended
    std::string final_score_line, best_score_line; // the end-of-game lines last shown

    // Lookup tables
    std::vector<double> angx, angy; // 65536 each
    std::vector<double> at2lt;      // 256 x 256
    std::vector<double> dist16t;    // 256 x 256

    // Length tables
    std::vector<double> fmlts, fpsls; // growth factor and shown length by body point count (mscps each)
    double mwsep = kNaN;              // least drawn spacing, 4.5 / gsc
    int32_t max_skin_cv = 39;         // highest ordinary skin code
    bool wumsts = false;              // the score line must be drawn again
};

// The calls from the world to the layer above that stay, who answers them and why they are not
// data yet:
//
// | call                 | answered by                 | why a call                                        |
// |----------------------|-----------------------------|---------------------------------------------------|
// | setSkin              | render/skins.cpp            | a new snake is dressed as it is made; the skin     |
// |                      |                             | chooser reads its colours at once                 |
// | clearGameDrawing     | render/world_show.cpp       | the reset empties the batches before the new game |
// |                      |                             | lays its first pellets into them                  |
// | resetInput           | input/touch.cpp             | the reset lets go of the touches in the same call |
// | addFoodImage,        | render/world_show.cpp       | the food step files a grown pellet's picture into |
// | foodBatchMade,       |                             | its cell's batch as it files the pellet; the      |
// | clearMovingFood,     |                             | moving pellets are drawn by the food step's walk  |
// | drawMovingFood       |                             | (the drawing would walk the pellets again)        |
//
// Alone (a test, a bench, a room) the world answers them by doing nothing.

// The world: its records and rules. It steps a whole game (snakes, computer snakes, food,
// collisions, leaderboard) with no GPU, canvas, art or fonts. What a step decides that the
// screen must show, it leaves in `shows` (with `presenting` on) or, for the calls of the table
// above, asks through the virtual calls at the end.
class World : public WorldState {
  public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    virtual ~World() = default;

    double now() { return stg->nowMs(); }
    // A record for the presenting side (kept only while one takes them).
    void show(const ShowEvent& e) {
        if (presenting) shows.push_back(e);
    }
    void showEnd(GameEndStep step) {
        ShowEvent e{ShowEvent::GameEnd};
        e.step = step;
        show(e);
    }
    double rnd() { return stg->random(); }

    // ---- a frame of the world (world/step.cpp) ----
    void advanceClock(); // this frame's ticks from the stage's clock
    // The offline player's view for the next steps: the food and culling boxes around it.
    void viewPlayer(const PlayerView& v);
    void stepGame(); // the name label's fade, the rules and the motion of the snakes, the food
    void buildSmoothingTables();

    // ---- rules shared by several steps ----
    // Distance of (x, y) from the arena's centre, world units (compare with grd98).
    double arenaDistance(double x, double y) const {
        const double ex = x - grd, ey = y - grd;
        return std::sqrt(ex * ex + ey * ey);
    }
    // The score of body point count `k` plus a fraction `frac` of the next: from the length tables.
    double lengthScore(size_t k, double frac) const { return (fpsls[k] + frac / fmlts[k] - 1) * 15 - 5; }
    // A body point at (x, y), `ebx, eby` from the previous newest: from `points_dp` when it has
    // one, else from the point pool.
    MyvonkDari* layPoint(double x, double y, double ebx, double eby);
    // A pellet at (x, y) filed under its food cell.
    Mydtem& dropFood(double x, double y, double size, bool fast, int32_t colour);

    // ---- tables, snakes, motion, game start, food (world/) ----
    void buildAngleTables();
    void buildLookupTables();
    // Inserts a new snake at the front of `snakes` and registers it; `points` tail first, records
    // of the point pool. The points move into the snake; `points` is left empty (it may get back
    // a spare buffer).
    MyVonk* newSnake(int32_t id, double x, double y, int32_t skin, double heading,
                     std::vector<MyvonkDari*>&& points);
    void applySizeRule(MyVonk& s);
    void snl(MyVonk& s);
    void setMscps(double n);
    // The length shown to the player (score): from sct and fam through the length tables.
    int32_t shownLength(const MyVonk& s) const;
    // fmlts at a length sct + fam: its integer part, capped at mscps - 1.
    double growthFactor(double length) const;
    Mydtem& newFood(double x, double y, double size, bool fast, int32_t colour);
    void RestartVonkGame();
    // The set-up of a game, run by the play buttons: the player's name (cut here to 24
    // characters) and skin code (negative: a random ordinary skin), as the menu chose them.
    void startSinglePlayer(const std::string& name = "", int32_t skin = -1);
    void tuneArena(); // the arena and the tuning of a game
    // A player's snake of two points laid back from (x, y) against its heading, sized for a start.
    MyVonk* newPlayerSnake(int32_t id, double x, double y, int32_t skin, double heading);
    // A new snake's heading, speed and size at its start.
    void startSnake(MyVonk& s, double heading);
    // The snake's command (`s.cmd`): the wanted heading, and the boost when its bit changed.
    void applyCommand(MyVonk& s);
    // Turns a snake towards a wanted heading the shorter way round (a NaN heading is ignored).
    void wantHeading(MyVonk& s, double angle);
    void seedFoodNearPlayer();
    void cullFarFood();
    void eatFood(MyVonk& s);
    void payBoost(MyVonk& s);
    void boostRamp();
    void moveSnakes();
    // One snake's turn of the walk: turning, the head's advance, the collision test (with
    // `collide`), laying a point and the pulls (with `lay`), the dying tail, the drawing's
    // easing, the fades.
    void moveSnake(MyVonk& s, bool collide, bool lay);
    void bodyStep(MyVonk& s);
    void rampBoost(MyVonk& s); // one snake's boost ramp: its speed from its acceleration
    void updateFood();
    void fileFood(Mydtem& f);
    void leaveFoodBatch(Mydtem& f);
    void removeFoodAt(int32_t i);
    bool eaterInWorld(const Mydtem& f) const;
    // A pellet's id (its slot in the food pool) and the pellet in use under an id.
    uint32_t pelletId(const Mydtem& f) const { return food_pool.handleOf(f).index; }
    const Mydtem* pelletById(uint32_t id) const { return food_pool.liveAt(id); }

    // ---- the room's policy (world/room_rules.cpp) ----
    void applyCommands();     // every room player's command
    void seedFoodOverArena(); // pellets up to food_target, anywhere in the arena
    void cullUnseenFood();    // pellets in no view, while there are more than food_max
    // Whether a player's view holds a live point of `s` (or its head).
    bool seenByPlayers(const MyVonk& s) const;
    bool seenByPlayers(double x, double y) const;
    int32_t computerCount() const; // living computer snakes (not a player's)
    int32_t playerCount() const;   // living players' snakes
    // The nearest uneaten pellet (Chebyshev distance) through the food grid, or nullptr.
    Mydtem* nearestFood(double x, double y) const;
    // The nearest living room player's snake to (x, y) other than `not_this` (Chebyshev
    // distance), or nullptr: among `player_snakes`, which the steering fills and sorts first.
    MyVonk* nearestPlayer(double x, double y, const MyVonk* not_this) const;
    void sortPlayerSnakes(); // by x, then id
    void makeFoodGrid();
    void gridAdd(Mydtem& f);
    void gridRemove(Mydtem& f);
    // Whether an id may be given to a new snake: none lives with it and none died with it this step.
    bool idFree(int32_t id) const;
    // Takes a snake out of the world at once: no remains, no fade.
    void removeSnakeNow(MyVonk* s);

    // ---- collisions and computer snakes (world/) ----
    // The collision and border test of a living snake after its head moved; true when it died.
    bool collideAndDie(MyVonk& s);
    // Whether the tip sweep t1 -> t2 (heading u) of `s` crosses the polyline of `b`.
    bool crossesBody(const MyVonk& s, double t1x, double t1y, double t2x, double t2y, double ux, double uy,
                     const MyVonk& b) const;
    // Large pellets along the body of a snake that died on another one; how many.
    int32_t dropRemains(MyVonk& s);
    // The broad phase of the collision test and of the computer players' threat search: boxes of
    // every snake's head and living points, made at the start of the snakes' walk (all), after each
    // snake's turn (its own) and dropped after the walk; made and dropped around the steering too.
    // `collision_broad_phase` off leaves the plain scan (tests compare the two).
    bool collision_broad_phase = true;
    // A grid over the arena for the snakes' walk: each cell lists the snakes (by their place in
    // the walk) whose body boxes, widened by the most a tip can reach plus a head's travel in
    // one turn, touch it. A tip then looks only at the snakes of its own cell, in the order of
    // the list; every other snake's box would refuse it anyway. Off (the plain walk over all
    // snakes) when a box is not finite or the broad phase is off. A `reach` past the tips'
    // widens the boxes further (the computer players' threat search in a room).
    void buildBodyGrid(double reach = 0);
    std::vector<MyVonk*> walk_snakes;             // the snakes at the walk's start, in list order
    std::vector<std::vector<uint32_t>> body_grid; // cells, row by row: indexes into walk_snakes
    int32_t body_grid_side = 0;                   // cells a row
    double body_grid_cell = 1024;                 // side of a cell, world units
    size_t body_grid_from = 32;                   // fewer snakes than this walk the plain list
    bool body_grid_ok = false;                    // the grid holds this walk
    void refreshBodyBox(MyVonk& b) const;
    void refreshBodyBoxes();
    void dropBodyBoxes();
    void cullFarSnakes();
    void birthComputerSnakes();
    void birthComputerSnake(); // one attempt: given up when its place is taken or seen
    void steerComputerSnakes();
    // Record keeping of snakes leaving the world (world/snake.cpp): the snake and its points go
    // back to their pools (the player's snake stays whole until `snake` lets go of it).
    void retireSnake(MyVonk* s);
    // A point of the point pool with the fields of a new one (not from `points_dp`).
    MyvonkDari* newPoint();
    void shapeNewPoint(MyvonkDari& p) const; // room for a new record's easing entries
    // Makes pool points until `count` exist (done once per run).
    void stockPoints(size_t count);
    // Pellet records, room in `foods`, and cell batches, made ahead so a running game does not
    // reach for the heap.
    void stockFood(size_t pellets, size_t batches);
    void freePoint(MyvonkDari* p); // back to the point pool

    // ---- leaderboard, game end and restart (world/) ----
    void buildLeaderboardEntries();
    void updateLeaderboard();
    // The score of a length: sct + fam through the length tables, truncated.
    int32_t scoreOfLength(double length) const;
    void showGame();
    void endSinglePlayer();
    // The final score of a snake, as the end of a game shows it.
    double finalScore(const MyVonk& s) const;
    void stepFadeIntoGame();
    void stepFadeToMenu();

    // ---- what the world asks of the presenting side and of the host ----
    // Dresses a snake in a skin: its pattern, colours, eyes and arrow tint.
    virtual void setSkin(MyVonk& s, int32_t code) { s.rcv = code; }
    // A new game begins from an empty world: the game's batches empty, the touches let go.
    virtual void clearGameDrawing() {}
    virtual void resetInput() {}
    // Pellet pictures: a pellet's picture into a batch at (x, y) of the batch; a new cell batch
    // joins the scene; the pellets that move (growing in, or flying into a mouth) are drawn
    // again every frame into a batch of their own, emptied first.
    virtual void addFoodImage(plat::QuadBatch& batch, const Mydtem& f, double x, double y, double alpha,
                              double scale) {
        (void)batch, (void)f, (void)x, (void)y, (void)alpha, (void)scale;
    }
    virtual void foodBatchMade(MyVonktems& b) { (void)b; }
    virtual void clearMovingFood() {}
    virtual void drawMovingFood(const Mydtem& f) { (void)f; }
};

// A room: the world stepped for many players on the room's policy (world/room.h).
#include "world/room.h"

#include "world/name.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

// Whole ticks and half ticks completed by sub-step k of a room tick (a room tick starts on a
// whole tick): 2 then 3, and 5 half ticks each.
int32_t wholeTicks(int k) {
    return toInt32(std::floor(2.5 * (k + 1))) - toInt32(std::floor(2.5 * k));
}
constexpr int32_t kHalfTicks = 5;
constexpr double kSubStepTicks = 2.5;

} // namespace

void Room::setUpWorld(World& w) {
    if (w.angx.empty()) w.buildAngleTables();
    if (w.dist16t.empty()) w.buildLookupTables();
    if (w.hfas.empty()) w.buildSmoothingTables();
    w.tuneArena();
}

Room::Room(const RoomConfig& config) : config_(config), world_(std::make_unique<World>()), w_(*world_) {
    clock_.rng.reseed(config_.seed);
    w_.stg = &clock_;
    w_.ctm = w_.ltm = 0;
    setUpWorld(w_);
    w_.policy = WorldPolicy::Room;
    w_.record_events = true;
    w_.playing = true;
    w_.target_snakes = std::max(0, config_.snakes);
    w_.food_target = std::max(0, config_.food);
    w_.food_max = std::max(w_.food_target, config_.food_max);
    w_.births_per_pass = std::max(1, config_.births_per_pass);
    w_.fake_names = config_.names;
    w_.held_ids.assign(65536, 0);
    // Records for a full room, made once: bodies of the length computer snakes are born with
    // and room to grow, the pellets up to the most kept and the remains of a few deaths.
    w_.stockPoints(size_t(w_.target_snakes) * 96 + 2048);
    w_.stockFood(size_t(w_.food_max) + 4096, 0);
    w_.makeFoodGrid();
    top_.reserve(kTopLength);
    top_scratch_.reserve(size_t(w_.target_snakes) + 64);

    // The room opens full: its food seeded, its computer snakes born (nobody sees them yet).
    while (w_.foods_cm1 + 1 < w_.food_target) w_.seedFoodOverArena();
    w_.refreshBodyBoxes(); // the births' clearance test reads the boxes
    for (int32_t k = 0; k < 8 * w_.target_snakes && w_.computerCount() < w_.target_snakes; ++k)
        w_.birthComputerSnake();
    w_.dropBodyBoxes();
    updateTop();
    w_.events.clear();
}

void Room::beginBatch() {
    if (!clear_next_) return;
    clear_next_ = false;
    // Ids of the snakes that died are free again once their deaths have been read.
    for (const SnakeEvent& e : w_.events.snakes)
        if (e.kind == SnakeEvent::Died && e.id > 0 && size_t(e.id) < w_.held_ids.size())
            w_.held_ids[size_t(e.id)] = 0;
    w_.events.clear();
}

MyVonk* Room::find(int32_t id) const {
    if (id <= 0) return nullptr;
    auto at = w_.os.find("s" + std::to_string(id));
    if (at != w_.os.end()) return at->second;
    for (MyVonk* s : w_.snakes)
        if (s->uid == id) return s; // dead, fading out
    return nullptr;
}

int32_t Room::join(const std::string& name, int32_t skin) {
    beginBatch();
    int32_t id = 0;
    for (int32_t k = 0; k < 65535 && id == 0; ++k) {
        const int32_t t = next_player_id_;
        next_player_id_ = next_player_id_ % 65535 + 1;
        if (w_.idFree(t)) id = t;
    }
    if (id == 0) return 0;

    // A place clear of every living body, tried a few times; the last one tried otherwise.
    double x = w_.grd, y = w_.grd, heading = 0;
    for (int k = 0; k < 24; ++k) {
        const double r = w_.grd98 * std::clamp(config_.join_radius, 0.0, 1.0) * std::sqrt(w_.rnd()),
                     a = WorldState::pi2 * w_.rnd();
        x = toInt32(w_.grd + r * std::cos(a));
        y = toInt32(w_.grd + r * std::sin(a));
        heading = WorldState::pi2 * w_.rnd();
        bool clear = true;
        for (const MyVonk* o : w_.snakes) {
            if (o->dead) continue;
            for (size_t j = o->pts.size(); j-- > 0 && clear;) {
                const MyvonkDari& p = *o->pts[j];
                if (p.dying) break;
                clear = std::fmax(std::fabs(p.xx - x), std::fabs(p.yy - y)) >= 400;
            }
            if (!clear) break;
        }
        if (clear) break;
    }

    if (skin < 0) skin = 0; // the ones past the ordinary skins wrap as newSnake says
    MyVonk* s = w_.newPlayerSnake(id, x, y, skin, heading);
    s->nick = firstCharacters(name, 24);
    s->ctl = Controller::Remote;
    s->player_owned = true;
    // For the times the computer steers it: the computer's own fields, as a birth gives them.
    s->cowardice = 84 * (1.5 + 4 * w_.rnd());
    s->last_avoidance_dir_change_mtm = 0;
    s->avoidance_dir = 0;
    w_.startSnake(*s, heading);
    return id;
}

void Room::command(int32_t id, const SnakeCommand& cmd) {
    MyVonk* s = find(id);
    if (!s || s->dead || !s->player_owned) return;
    s->cmd = cmd;
}

void Room::setController(int32_t id, Controller who) {
    beginBatch();
    MyVonk* s = find(id);
    if (!s || s->dead || !s->player_owned) return;
    if (who == Controller::Local) who = Controller::Remote; // a room has no local player
    if (who == s->ctl) return;
    s->ctl = who;
    if (who == Controller::Remote) {
        // Back from the computer: no hunt or dash goes on, the boost follows the command again.
        s->violent = s->excited = false;
        s->accelerating = s->boost_held = false;
        s->dir = 0;
        s->wang = s->ang;
    }
}

void Room::leave(int32_t id) {
    beginBatch();
    MyVonk* s = find(id);
    if (!s || !s->player_owned) return;
    w_.removeSnakeNow(s);
}

void Room::setView(int32_t id, const ViewBox& view) {
    MyVonk* s = find(id);
    if (s && s->player_owned) s->view = view;
}

void Room::step() {
    beginBatch();
    w_.views.clear();
    for (MyVonk* s : w_.snakes) {
        s->laid = 0;
        if (s->player_owned) w_.views.push_back(s->view);
    }
    w_.views.insert(w_.views.end(), watching_.begin(), watching_.end());
    watching_.clear();
    for (int k = 0; k < kSubSteps; ++k) subStep(k);
    ++tick_;
    updateTop();
    clear_next_ = true;
}

void Room::subStep(int k) {
    // The clock counts from the tick: nothing here reads a wall clock.
    w_.lfr = w_.fr;
    w_.fr = double(tick_) * kWorldTicks + kSubStepTicks * (k + 1);
    w_.vfr = kSubStepTicks;
    w_.vfrb = wholeTicks(k);
    w_.lfr2 = w_.fr2;
    w_.fr2 = 2 * w_.fr;
    w_.vfrb2 = kHalfTicks;
    w_.ltm = w_.ctm;
    w_.ctm = clock_.ms = w_.fr * config_.ms_per_tick;
    w_.stepGame();
}

namespace {

bool longer(const TopEntry& a, const TopEntry& b) {
    return a.score != b.score ? a.score > b.score : a.id < b.id;
}

} // namespace

void Room::updateTop() {
    top_scratch_.clear();
    for (const MyVonk* s : w_.snakes)
        if (!s->dead) top_scratch_.push_back({s->uid, w_.shownLength(*s)});
    const size_t n = std::min(kTopLength, top_scratch_.size());
    std::partial_sort(top_scratch_.begin(), top_scratch_.begin() + std::ptrdiff_t(n), top_scratch_.end(),
                      longer);
    top_scratch_.resize(n);
    if (top_scratch_ != top_) {
        top_.swap(top_scratch_);
        w_.events.top_changed = true;
    }
}

int32_t Room::rank(int32_t id) const {
    const MyVonk* me = find(id);
    if (!me || me->dead) return 0;
    const TopEntry mine{me->uid, w_.shownLength(*me)};
    int32_t r = 1;
    for (const MyVonk* s : w_.snakes)
        if (!s->dead && s != me && longer({s->uid, w_.shownLength(*s)}, mine)) ++r;
    return r;
}

const MyVonk* Room::snake(int32_t id) const {
    return find(id);
}

Room::~Room() = default;

const WorldEvents& Room::events() const {
    return w_.events;
}
const std::vector<MyVonk*>& Room::snakes() const {
    return w_.snakes;
}
const std::vector<Mydtem*>& Room::pellets() const {
    return w_.foods;
}
int32_t Room::pelletCount() const {
    return w_.foods_cm1 + 1;
}
const Mydtem* Room::pellet(uint32_t id) const {
    return w_.pelletById(id);
}
uint32_t Room::pelletId(const Mydtem& f) const {
    return w_.pelletId(f);
}
const MyVonk* Room::eaterOf(const Mydtem& f) const {
    return w_.snake_pool.get(f.eaten_by);
}
int32_t Room::score(const MyVonk& s) const {
    return w_.shownLength(s);
}
double Room::arenaRadius() const {
    return w_.grd;
}

int32_t Room::players() const {
    return w_.playerCount();
}

int32_t Room::computers() const {
    return w_.computerCount();
}

void predictRoomTick(World& w, MyVonk& s, const SnakeCommand& cmd) {
    const double vfr = w.vfr;
    const int32_t vfrb = w.vfrb, vfrb2 = w.vfrb2;
    s.cmd = cmd;
    s.laid = 0;
    for (int k = 0; k < Room::kSubSteps; ++k) {
        w.vfr = kSubStepTicks;
        w.vfrb = wholeTicks(k);
        w.vfrb2 = kHalfTicks;
        // The order of a room's sub-step: the command, (the 100 ms pass), the boost ramp, the walk.
        w.applyCommand(s);
        w.rampBoost(s);
        w.moveSnake(s, false, true);
    }
    w.vfr = vfr;
    w.vfrb = vfrb;
    w.vfrb2 = vfrb2;
}

// The views on a real room: a long scripted run of players, some of whose clients skip ticks,
// each packet decoded by a client's mirror as the network would bring it. The client rebuilds
// exactly what the server's model of it holds; its heads and bodies stay within the closed
// loop's bound of the room's; every snake and pellet on its screen is known to it; slots are
// its own and reused; the first packet and a skipped tick go as they should.
#include "net/codec.h"
#include "net/mirror.h"
#include "net/rules.h"
#include "net/view.h"
#include "world/room.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace net;

namespace {

struct Player {
    int32_t id = 0;
    uint16_t aspect = 1778;
    double heading = 0;
    uint64_t next_turn = 0, boost_until = 0;
    uint32_t seq = 0;
    int skip_every = 0; // 0: never skips; k: its write is still going every k-th tick
    std::unique_ptr<ClientView> view;
    Mirror client;
    std::map<uint32_t, int> on_screen_for; // snake id -> ticks on the screen while not known
};

RoomConfig config() {
    RoomConfig c;
    c.seed = 5;
    c.snakes = 60;
    c.food = 3000;
    for (int k = 0; k < 100; ++k) c.names.push_back("Computer " + std::to_string(k));
    return c;
}

// Whether two rebuilt snakes are the same bit for bit.
void expectSame(const MirrorSnake& a, const MirrorSnake& b, const char* what) {
    ASSERT_EQ(a.used, b.used) << what;
    if (!a.used) return;
    EXPECT_EQ(a.id, b.id) << what;
    EXPECT_EQ(a.hx, b.hx) << what;
    EXPECT_EQ(a.hy, b.hy) << what;
    EXPECT_EQ(a.sct, b.sct) << what;
    EXPECT_EQ(a.live, b.live) << what;
    ASSERT_EQ(a.pts.size(), b.pts.size()) << what;
    for (size_t j = 0; j < a.pts.size(); ++j) {
        EXPECT_EQ(a.pts[j].x, b.pts[j].x) << what << " point " << j;
        EXPECT_EQ(a.pts[j].y, b.pts[j].y) << what << " point " << j;
        EXPECT_EQ(a.pts[j].dying, b.pts[j].dying) << what << " point " << j;
    }
}

struct Errors {
    double head = 0, body = 0; // worst, world units
    long bodies = 0, mismatched = 0;
};

// The rebuilt body against the room's: living points from the newest back.
void measure(const MirrorSnake& m, const MyVonk& s, double hx, double hy, Errors& e) {
    e.head = std::max(e.head, std::hypot(hx - s.xx, hy - s.yy));
    std::vector<const MyvonkDari*> live;
    for (const MyvonkDari* p : s.pts)
        if (!p->dying) live.push_back(p);
    std::vector<const MirrorPoint*> mine;
    for (const MirrorPoint& p : m.pts)
        if (!p.dying) mine.push_back(&p);
    ++e.bodies;
    if (live.size() != mine.size()) {
        ++e.mismatched;
        return;
    }
    for (size_t k = 0; k < live.size(); ++k)
        e.body = std::max(e.body, std::hypot(mine[k]->x - live[k]->xx, mine[k]->y - live[k]->yy));
}

} // namespace

TEST(View, ALongRunRebuildsTheRoomWithinTheClosedLoopsBound) {
    Room room(config());
    std::mt19937 rng(11);
    std::vector<Player> players(8);
    for (size_t k = 0; k < players.size(); ++k) {
        Player& p = players[k];
        p.aspect = k % 3 == 0 ? 2167 : k % 3 == 1 ? 1333 : 462; // wide phone, tablet, portrait
        p.skip_every = k < 3 ? 0 : int(2 + k % 4);
        p.id = room.join("Player " + std::to_string(k), int32_t(k));
        ASSERT_GT(p.id, 0);
        p.view = std::make_unique<ClientView>(uint32_t(p.id), p.aspect);
        p.client.reset(p.aspect);
    }
    // Near each other, so that they see each other's bodies come and go.
    RoomIndex index;
    Writer w;
    ServerPacket packet;
    Errors err;
    long packets = 0, skipped = 0, screen_misses = 0, pellet_misses = 0, rejoins = 0, view_leaves = 0;
    std::set<uint32_t> wide_seen;
    const long ticks = 3000;
    for (long t = 0; t < ticks; ++t) {
        // Scripted players: a new heading now and then (back to the middle near the edge), boosts.
        const World& world = room.world();
        for (Player& p : players) {
            const MyVonk* s = room.snake(p.id);
            if (!s || s->dead) {
                p.id = room.join("Again", 3);
                if (p.id) p.view->setSnake(uint32_t(p.id));
                ++rejoins;
                continue;
            }
            if (room.tick() >= p.next_turn) {
                if (world.arenaDistance(s->xx, s->yy) > world.grd98 * 0.5)
                    p.heading = std::atan2(world.grd - s->yy, world.grd - s->xx);
                else
                    p.heading = s->ang + (double(rng() % 1000) / 1000 - 0.5) * 3;
                p.next_turn = room.tick() + 20 + rng() % 40;
                if (rng() % 5 == 0) p.boost_until = room.tick() + 10 + rng() % 40;
            }
            SnakeCommand c;
            c.heading = headingFromWire(headingToWire(p.heading));
            c.boost = room.tick() < p.boost_until;
            c.seq = ++p.seq;
            room.command(p.id, c);
            const ViewHalf half = viewHalf(p.aspect, uint32_t(std::max(0, s->sct)));
            room.setView(p.id, ViewBox::around(s->xx, s->yy, half.w, half.h));
        }
        room.step();
        index.build(room);

        for (Player& p : players) {
            if (p.skip_every && t % p.skip_every == 1) {
                ++skipped;
                continue;
            }
            w.clear();
            p.view->update(index, w);
            ASSERT_LE(w.size(), kMaxServerPacket);
            ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), packet), Error::None) << "tick " << t;
            for (const SnakeDelta& d : packet.tick.snakes)
                if (std::abs(d.dx) > 127 || std::abs(d.dy) > 127) wide_seen.insert(d.slot);
            // Hysteresis: a snake goes out of view only well past the screen, and comes in near it.
            if (const MyVonk* me = room.snake(p.id); me && !me->dead) {
                const ViewHalf half = viewHalf(p.aspect, uint32_t(me->sct));
                const auto reach = [&](const MyVonk& s) { // how far past the screen its box is
                    double x1 = s.xx, x2 = s.xx, y1 = s.yy, y2 = s.yy;
                    for (const MyvonkDari* q : s.pts)
                        if (!q->dying)
                            x1 = std::min(x1, q->xx), x2 = std::max(x2, q->xx), y1 = std::min(y1, q->yy),
                            y2 = std::max(y2, q->yy);
                    const double dx = std::max({0.0, x1 - (me->xx + half.w), (me->xx - half.w) - x2});
                    const double dy = std::max({0.0, y1 - (me->yy + half.h), (me->yy - half.h) - y2});
                    return std::max(dx, dy);
                };
                for (const Leave& l : packet.leaves) {
                    if (l.reason != LeaveReason::View) continue;
                    const MyVonk* s = room.snake(int32_t(p.client.slots[l.slot].id));
                    ASSERT_TRUE(s);
                    EXPECT_GT(reach(*s), kSnakeLeaveMargin) << "left while near the screen";
                    ++view_leaves;
                }
                for (size_t i = 0; i < packet.enter_count; ++i) {
                    const Enter& e = packet.enters[i];
                    if (e.slot == kOwnSlot) continue;
                    EXPECT_LE(reach(*room.snake(int32_t(e.id))), kSnakeEnterPad)
                        << "came in far from the screen";
                }
            }
            ASSERT_EQ(p.client.apply(packet), Error::None) << "tick " << t;
            ++packets;

            // The client holds what the server's model of it holds, bit for bit.
            const Mirror& model = p.view->model();
            ASSERT_EQ(p.client.has_own, model.has_own);
            expectSame(p.client.own_snake, model.own_snake, "own body");
            for (size_t i = 0; i < kMaxSlots; ++i) expectSame(p.client.slots[i], model.slots[i], "slot");
            ASSERT_EQ(p.client.pellets.size(), model.pellets.size());

            // Against the room: the own snake exact, the others within the bound.
            const MyVonk* me = room.snake(p.id);
            if (!me || me->dead) continue;
            EXPECT_EQ(p.client.own.x, me->xx);
            EXPECT_EQ(p.client.own.y, me->yy);
            measure(p.client.own_snake, *me, me->xx, me->yy, err);
            std::set<uint32_t> ids;
            for (const MirrorSnake& m : p.client.slots) {
                if (!m.used) continue;
                EXPECT_TRUE(ids.insert(m.id).second) << "a snake in two slots";
                EXPECT_NE(m.id, uint32_t(p.id)) << "the own snake in a slot";
                const MyVonk* s = room.snake(int32_t(m.id));
                ASSERT_TRUE(s && !s->dead) << "a slot holds a snake that died or left";
                measure(m, *s, m.hx, m.hy, err);
            }

            // Everything on the screen is known: snakes within a few ticks (the budget may make a
            // body wait), pellets at once.
            const ViewHalf half = viewHalf(p.aspect, uint32_t(me->sct));
            const ViewBox screen = ViewBox::around(me->xx, me->yy, half.w, half.h);
            for (const MyVonk* s : room.snakes()) {
                if (s == me || s->dead) continue;
                bool seen = screen.contains(s->xx, s->yy);
                for (const MyvonkDari* q : s->pts)
                    seen = seen || (!q->dying && screen.contains(q->xx, q->yy));
                int& waited = p.on_screen_for[uint32_t(s->uid)];
                if (!seen || ids.count(uint32_t(s->uid))) {
                    waited = 0;
                } else if (++waited > 8) {
                    ++screen_misses;
                }
            }
            for (int32_t i = 0; i < room.pelletCount(); ++i) {
                const Mydtem& f = *room.pellets()[size_t(i)];
                if (f.eaten || !screen.contains(f.xx, f.yy)) continue;
                if (!p.client.pellet(room.world().pelletId(f))) ++pellet_misses;
            }
            for (const MirrorPellet& k : p.client.pellets) {
                const Mydtem* f = room.pellet(k.id);
                ASSERT_TRUE(f) << "a pellet the client knows is not in the room";
                EXPECT_LE(std::fabs(f->xx - k.x), 0.5);
                EXPECT_LE(std::fabs(f->yy - k.y), 0.5);
            }
        }
    }
    std::printf("  %ld packets, %ld skipped, %ld rejoins, %ld out of view; worst head %.3f, worst body point "
                "%.3f units over %ld "
                "bodies (%ld of another length)\n",
                packets, skipped, rejoins, view_leaves, err.head, err.body, err.bodies, err.mismatched);
    EXPECT_GT(err.bodies, 10000) << "the run saw snakes";
    EXPECT_LE(err.head, std::hypot(0.125, 0.125)) << "a head is a quarter unit's rounding from the room's";
    EXPECT_LE(err.body, std::hypot(0.5, 0.5)) << "a body point is a unit's rounding at most";
    EXPECT_EQ(err.mismatched, 0) << "every rebuilt body has the room's living length";
    EXPECT_EQ(screen_misses, 0) << "a snake on the screen waited more than 8 ticks";
    EXPECT_EQ(pellet_misses, 0) << "a pellet on the screen is unknown to the client";
    EXPECT_FALSE(wide_seen.empty()) << "skipped ticks made wide steps";
    EXPECT_GT(view_leaves, 10) << "snakes went out of view";
}

// A fresh client gets its own body at once, whatever the budget; a room full of snakes in one
// place enters nearest first within the budget, the rest in the packets after.
TEST(View, BodiesEnterNearestFirstWithinTheBudget) {
    RoomConfig c = config();
    c.snakes = 120;
    Room room(c);
    const int32_t id = room.join("Me", 1);
    // A crowd around the player: computer snakes moved there whole.
    {
        World& w = room.worldForTests();
        const MyVonk* me = room.snake(id);
        std::mt19937 rng(3);
        int moved = 0;
        for (MyVonk* s : w.snakes) {
            if (s->uid == id || moved == 40) continue;
            const double dx = me->xx - s->xx + double(rng() % 3000) - 1500;
            const double dy = me->yy - s->yy + double(rng() % 1400) - 700;
            s->xx += dx, s->yy += dy;
            for (MyvonkDari* q : s->pts) q->xx += dx, q->yy += dy;
            ++moved;
        }
    }
    ClientView view(uint32_t(id), 4000); // the widest view there is
    view.body_budget = 600;
    Mirror client(4000);
    RoomIndex index;
    Writer w;
    ServerPacket p;
    size_t first_enters = 0;
    for (int t = 0; t < 40; ++t) {
        room.step();
        index.build(room);
        w.clear();
        view.update(index, w);
        ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
        ASSERT_EQ(client.apply(p), Error::None);
        if (t == 0) {
            ASSERT_TRUE(client.own_snake.used) << "the own body comes in the first packet";
            first_enters = p.enter_count;
        }
        size_t body_bytes = 0;
        double last_d = -1;
        const MyVonk* me = room.snake(id);
        for (size_t i = 0; i < p.enter_count; ++i) {
            if (p.enters[i].slot == kOwnSlot) continue;
            Writer one;
            Enter e = p.enters[i];
            encode(one, e);
            body_bytes += one.size();
            const double d = std::hypot(fromQuarter(e.hx) - me->xx, fromQuarter(e.hy) - me->yy);
            EXPECT_GE(d, last_d - 1) << "nearest first";
            last_d = d;
        }
        // The budget is exceeded only by a single body that alone is larger than it.
        if (p.enter_count > 1) {
            EXPECT_LE(body_bytes, view.body_budget + 64);
        }
    }
    std::printf("  %zu bodies in the first packet, %llu in 40\n", first_enters,
                (unsigned long long)view.counts.enters);
    EXPECT_GE(first_enters, 2u) << "the own body and a first of the crowd";
    EXPECT_GT(view.counts.enters, first_enters + 5) << "more bodies came in later packets";
}

// Slots come free with a LEAVE and are reused; a snake that died leaves with its reason.
TEST(View, SlotsAreFreedAndReused) {
    Room room(config());
    const int32_t id = room.join("Me", 1);
    ClientView view(uint32_t(id), 2167);
    Mirror client(2167);
    RoomIndex index;
    Writer w;
    ServerPacket p;
    std::set<uint8_t> used_slots;
    long leaves = 0, reused = 0;
    std::map<uint8_t, uint32_t> last_id;
    for (int t = 0; t < 1500; ++t) {
        const MyVonk* me = room.snake(id);
        if (!me || me->dead) break;
        SnakeCommand c;
        c.heading = std::fmod(t * 0.01, 6.283); // circles through the crowd
        c.seq = uint32_t(t + 1);
        room.command(id, c);
        room.step();
        index.build(room);
        w.clear();
        view.update(index, w);
        ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
        ASSERT_EQ(client.apply(p), Error::None);
        leaves += long(p.leaves.size());
        for (size_t i = 0; i < p.enter_count; ++i) {
            const Enter& e = p.enters[i];
            if (e.slot == kOwnSlot) continue;
            auto at = last_id.find(e.slot);
            if (at != last_id.end() && at->second != e.id) ++reused;
            last_id[e.slot] = e.id;
            used_slots.insert(e.slot);
        }
    }
    EXPECT_GT(leaves, 0);
    EXPECT_GT(reused, 0) << "a slot freed by a LEAVE went to another snake";
    ASSERT_FALSE(used_slots.empty());
    EXPECT_LT(*used_slots.rbegin(), kMaxSlots);
}

// After its player's snake is gone, a view that watches another snake goes where that snake
// goes: it is never sent away, however far it travels, and the room keeps it as a view.
TEST(View, AWatchingViewFollowsTheWatchedSnakeWherever) {
    Room room(config());
    const int32_t id = room.join("Me", 1);
    ClientView view(uint32_t(id), 1778);
    Mirror client(1778);
    RoomIndex index;
    Writer w;
    ServerPacket p;
    auto step = [&] {
        room.watchFrom(view.lastBox(kSnakeLeaveMargin)); // as the server does for a watcher
        room.step();
        index.build(room);
        w.clear();
        view.update(index, w);
        ASSERT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
        ASSERT_EQ(client.apply(p), Error::None);
    };
    step();
    // The player's snake is moved beside a computer snake, which it will watch; the player leaves.
    World& world = room.worldForTests();
    MyVonk* me = nullptr;
    const MyVonk* other = nullptr;
    for (MyVonk* s : world.snakes) {
        if (s->uid == id)
            me = s;
        else if (!s->dead && !other)
            other = s;
    }
    ASSERT_TRUE(me && other);
    const double dx = other->xx + 200 - me->xx, dy = other->yy + 200 - me->yy;
    me->xx += dx, me->yy += dy;
    for (MyvonkDari* p : me->pts) p->xx += dx, p->yy += dy;
    const uint32_t watched = uint32_t(other->uid);
    for (int t = 0; t < 5; ++t) step();
    ASSERT_NE(client.slotOf(watched), kNoSlot) << "the snake to watch is in view";
    const double x0 = me->xx, y0 = me->yy;
    room.leave(id);
    view.watch(watched);
    double farthest = 0;
    int ticks = 0;
    for (; ticks < 1500; ++ticks) {
        step();
        const MyVonk* s = room.snake(int32_t(watched));
        if (!s || s->dead) break;
        const uint8_t slot = client.slotOf(watched);
        ASSERT_NE(slot, kNoSlot) << "still in the client's view after " << ticks << " ticks";
        EXPECT_LE(std::hypot(client.slots[slot].hx - s->xx, client.slots[slot].hy - s->yy), 1.0);
        const ViewBox b = view.lastBox(0);
        EXPECT_TRUE(b.contains(s->xx, s->yy));
        farthest = std::max(farthest, std::hypot(s->xx - x0, s->yy - y0));
    }
    EXPECT_GT(ticks, 300) << "the watched snake lived long enough to say something";
    EXPECT_GT(farthest, 3000) << "it went well past where the view was";
    if (ticks < 1500) { // it died: the view stays where it last was and watches nothing more
        step();
        EXPECT_EQ(view.watched(), 0u);
    }
}

// A packet that names what the client does not have is refused whole.
TEST(Mirror, APacketThatDoesNotFitIsRefusedWhole) {
    Mirror m;
    ServerPacket p;
    p.has_tick = true;
    p.tick.tick = 1;
    p.tick.snakes.push_back({5, 0, 1, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(m.apply(p), Error::Unknown) << "a step for an empty slot";
    p.tick.snakes.clear();
    p.tick.gone.push_back({9, kNoSlot});
    EXPECT_EQ(m.apply(p), Error::Unknown) << "a pellet gone that was never known";
    p.tick.gone.clear();
    p.tick.pellets.push_back({9, 1, 1, 8, 0, 0});
    p.tick.pellets.push_back({9, 1, 1, 8, 0, 0});
    EXPECT_EQ(m.apply(p), Error::Unknown) << "one pellet new twice";
    p.tick.pellets.pop_back();
    p.leaves.push_back({3, LeaveReason::View});
    EXPECT_EQ(m.apply(p), Error::Unknown) << "a leave of an empty slot";
    EXPECT_FALSE(m.has_tick) << "nothing was taken";
    EXPECT_TRUE(m.pellets.empty());
    p.leaves.clear();
    EXPECT_EQ(m.apply(p), Error::None);
    EXPECT_NE(m.pellet(9), nullptr);
}

// The top list as a client gets it: the room's order, names, and its own rank among the living.
TEST(View, TopNamesTheRoomsBestAndTheClientsRank) {
    Room room(config());
    const int32_t id = room.join("Me", 1);
    for (int t = 0; t < 40; ++t) room.step();
    Top top;
    fillTop(room, uint32_t(id), top);
    ASSERT_EQ(top.entries.size(), std::min<size_t>(kTopEntries, room.top().size()));
    for (size_t i = 0; i < top.entries.size(); ++i) {
        EXPECT_EQ(top.entries[i].id, uint32_t(room.top()[i].id));
        EXPECT_EQ(top.entries[i].name, room.snake(room.top()[i].id)->nick);
        if (i) {
            EXPECT_GE(top.entries[i - 1].score, top.entries[i].score);
        }
    }
    EXPECT_EQ(top.rank, room.rank(id));
    EXPECT_GE(top.rank, 1);
    EXPECT_LE(top.rank, top.players);
    Writer w;
    encode(w, top);
    ServerPacket p;
    EXPECT_EQ(decodeServer(w.bytes.data(), w.size(), p), Error::None);
}

// The server hashes its room's world; a client hashes a world set up as a room's: the same.
TEST(Rules, ARoomAndAClientAgreeOnTheHash) {
    Room room(config());
    EXPECT_EQ(rulesHash(room.worldForTests(), Room::kWorldTicks, kTickNs), roomRulesHash());
}

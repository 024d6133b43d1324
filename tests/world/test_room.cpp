// A room stepped alone: scripted remote players and computer snakes on the game's rules.
//
// The long test plays 100 scripted players among computer snakes for ten minutes of game
// time and checks after every room tick what the events say against the state before and
// after: deaths (killer, remains, score), growth from the pellets eaten, the top list, and
// where computer snakes leave and are born; then everyone leaves and every pool is back to
// what is reachable. Two rooms with the same seed and the same commands stay equal bit for
// bit; the client's predictor moves a snake as the room does.
#include "base/random.h"
#include "world/heading.h"
#include "world/room.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kHalfW = 1200, kHalfH = 700; // a player's view, world units each side

// A 64-bit running digest of the room's state.
struct Digest {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(uint64_t w) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
    }
    void num(double v) {
        uint64_t w;
        std::memcpy(&w, &v, 8);
        word(w);
    }
    void i(int64_t v) { word(uint64_t(v)); }
};

uint64_t roomDigest(const Room& room) {
    Digest d;
    d.i(int64_t(room.tick()));
    for (const MyVonk* s : room.snakes()) {
        d.i(s->uid), d.i(s->id), d.num(s->xx), d.num(s->yy), d.num(s->ang), d.num(s->wang), d.num(s->sp);
        d.i(s->sct), d.num(s->fam), d.num(s->acceleration_amount), d.i(s->dead), d.num(s->dead_amt);
        d.i(int64_t(s->pts.size()));
        for (const MyvonkDari* p : s->pts) d.num(p->xx), d.num(p->yy), d.i(p->dying), d.num(p->da);
    }
    for (int32_t k = 0; k < room.pelletCount(); ++k) {
        const Mydtem& f = *room.pellets()[size_t(k)];
        d.num(f.xx), d.num(f.yy), d.num(f.sz), d.i(f.cv), d.i(f.eaten), d.num(f.eaten_fr);
    }
    for (const TopEntry& e : room.top()) d.i(e.id), d.i(e.score);
    return d.h;
}

// Scripted players: each turns to a new heading every one or two seconds (back towards the
// middle near the edge), boosts in bursts now and then, looks at a box around its head, and
// joins again a second after its snake died. A few leave for good and come back as new ones.
struct Players {
    struct One {
        int32_t id = 0;
        Random rng;
        double heading = 0;
        uint64_t next_turn = 0, boost_until = 0, rejoin_at = 0;
        uint32_t seq = 0;
    };
    std::vector<One> all;
    int joins = 0, leaves = 0;

    Players(Room& room, int n) {
        all.resize(size_t(n));
        for (int k = 0; k < n; ++k) {
            all[size_t(k)].rng.reseed(uint64_t(500 + k));
            all[size_t(k)].id = room.join("Player " + std::to_string(k), k);
            ++joins;
        }
    }

    void script(Room& room) {
        const World& w = room.world();
        const uint64_t t = room.tick();
        for (One& p : all) {
            const MyVonk* s = p.id ? room.snake(p.id) : nullptr;
            if (!s || s->dead) {
                if (p.id) {
                    p.id = 0;
                    p.rejoin_at = t + 32;
                } else if (t >= p.rejoin_at) {
                    p.id = room.join("Again", int32_t(p.rng.next() * 50) - 5);
                    ++joins;
                }
                continue;
            }
            if (t >= p.next_turn) {
                if (p.rng.next() < 0.004) { // gone for good; someone else takes the place later
                    room.leave(p.id);
                    ++leaves;
                    p.id = 0;
                    p.rejoin_at = t + 64;
                    continue;
                }
                if (w.arenaDistance(s->xx, s->yy) > w.grd98 * 0.7)
                    p.heading = std::atan2(w.grd - s->yy, w.grd - s->xx);
                else
                    p.heading = s->ang + (p.rng.next() - 0.5) * 3;
                p.next_turn = t + 32 + uint64_t(p.rng.next() * 32);
                if (p.rng.next() < 0.2) p.boost_until = t + 16 + uint64_t(p.rng.next() * 48);
            }
            SnakeCommand c;
            c.heading = headingFromWire(headingToWire(p.heading));
            c.boost = t < p.boost_until;
            c.seq = ++p.seq;
            room.command(p.id, c);
            room.setView(p.id, ViewBox::around(s->xx, s->yy, kHalfW, kHalfH));
        }
    }
};

RoomConfig roomConfig(uint64_t seed, int32_t snakes) {
    RoomConfig c;
    c.seed = seed;
    c.snakes = snakes;
    for (int k = 0; k < 300; ++k) c.names.push_back("Computer " + std::to_string(k));
    return c;
}

// What a snake was before a step, to judge what the step did to it.
struct Before {
    double length = 0; // sct + fam
    bool accelerating = false, player = false, dead = false;
    int32_t live = 0; // live body points
    double xx = 0, yy = 0;
    std::vector<std::pair<double, double>> points; // live points
};

std::map<int32_t, Before> snapshot(const Room& room) {
    std::map<int32_t, Before> m;
    for (const MyVonk* s : room.snakes()) {
        Before b;
        b.length = s->sct + s->fam;
        b.accelerating = s->accelerating || s->cmd.boost; // a press pays at once
        b.player = s->player_owned;
        b.dead = s->dead;
        b.xx = s->xx;
        b.yy = s->yy;
        for (const MyvonkDari* p : s->pts)
            if (!p->dying) {
                ++b.live;
                b.points.push_back({p->xx, p->yy});
            }
        m[s->uid] = b;
    }
    return m;
}

// Whether a point lies in some player's view shrunk by `margin` (what a step can move it).
bool inSomeView(const std::vector<ViewBox>& views, double x, double y, double margin) {
    for (const ViewBox& v : views)
        if (x >= v.x1 + margin && x <= v.x2 - margin && y >= v.y1 + margin && y <= v.y2 - margin) return true;
    return false;
}

std::vector<TopEntry> bruteTop(const Room& room) {
    std::vector<TopEntry> all;
    for (const MyVonk* s : room.snakes())
        if (!s->dead) all.push_back({s->uid, room.world().shownLength(*s)});
    std::sort(all.begin(), all.end(), [](const TopEntry& a, const TopEntry& b) {
        return a.score != b.score ? a.score > b.score : a.id < b.id;
    });
    if (all.size() > Room::kTopLength) all.resize(Room::kTopLength);
    return all;
}

TEST(Room, HundredPlayersTenMinutesFollowTheRulesAndLeakNothing) {
    Room room(roomConfig(11, 200));
    World& w = room.worldForTests();
    ASSERT_EQ(room.computers(), 200) << "the room opens full";
    ASSERT_GE(room.pelletCount(), w.food_target);
    Players players(room, 100);
    EXPECT_EQ(room.players(), 100);

    const uint64_t ticks = uint64_t(10 * 60 * Room::kTicksPerS);
    int deaths = 0, edge_deaths = 0, kills_by_players = 0, eaten = 0, culled = 0, born = 0, top_changes = 0;
    int checked_growth = 0;
    std::vector<TopEntry> last_top = room.top();
    for (uint64_t t = 0; t < ticks; ++t) {
        players.script(room);
        const std::map<int32_t, Before> before = snapshot(room);
        std::vector<ViewBox> views;
        for (const MyVonk* s : room.snakes())
            if (s->player_owned) views.push_back(s->view);
        room.step();
        const WorldEvents& ev = room.events();

        // Deaths: who killed, what was left, the score.
        std::set<int32_t> died;
        for (const SnakeEvent& e : ev.snakes) {
            if (e.kind == SnakeEvent::Died) {
                ++deaths;
                died.insert(e.id);
                ASSERT_TRUE(before.count(e.id)) << "a death of a snake that was in the room";
                const Before& b = before.at(e.id);
                ASSERT_FALSE(b.dead);
                const MyVonk* s = room.snake(e.id);
                ASSERT_NE(s, nullptr) << "a dead snake fades where it lies";
                EXPECT_TRUE(s->dead);
                EXPECT_EQ(e.score, int32_t(w.finalScore(*s)));
                if (e.killer == 0) {
                    ++edge_deaths;
                    EXPECT_GT(w.arenaDistance(s->xx, s->yy), w.grd98) << "no killer: the arena's edge";
                    EXPECT_EQ(e.remains, 0) << "the edge leaves no remains";
                } else {
                    EXPECT_NE(e.killer, e.id) << "no snake dies on itself";
                    ASSERT_TRUE(before.count(e.killer)) << "the killer was in the room";
                    EXPECT_FALSE(before.at(e.killer).dead) << "a dead body kills nobody";
                    kills_by_players += before.at(e.killer).player;
                    // Two pellets a live body point, once for every body it crossed.
                    int32_t live = 0;
                    for (const MyvonkDari* p : s->pts) live += !p->dying;
                    ASSERT_GT(live, 0);
                    EXPECT_GT(e.remains, 0);
                    EXPECT_EQ(e.remains % (2 * live), 0) << e.remains << " remains of " << live << " points";
                }
            } else if (e.kind == SnakeEvent::Left && before.count(e.id) && !before.at(e.id).dead &&
                       !before.at(e.id).player) {
                // A living computer snake left: culled, so no player could see any of it.
                ++culled;
                const Before& b = before.at(e.id);
                EXPECT_FALSE(inSomeView(views, b.xx, b.yy, 100));
                for (const auto& p : b.points) ASSERT_FALSE(inSomeView(views, p.first, p.second, 100));
            } else if (e.kind == SnakeEvent::Born && !before.count(e.id)) {
                const MyVonk* s = room.snake(e.id);
                if (!s) { // a player that joined and left again
                    EXPECT_TRUE(std::any_of(ev.snakes.begin(), ev.snakes.end(), [&](const SnakeEvent& x) {
                        return x.kind == SnakeEvent::Left && x.id == e.id;
                    }));
                    continue;
                }
                if (s->player_owned) continue;
                ++born;
                for (const MyvonkDari* p : s->pts) ASSERT_FALSE(inSomeView(views, p->xx, p->yy, 100));
            }
        }
        int remains_added = 0, remains_expected = 0;
        for (const SnakeEvent& e : ev.snakes)
            if (e.kind == SnakeEvent::Died) remains_expected += e.remains;
        std::set<uint32_t> added;
        bool sizes_known = true; // a pellet added and culled in one step leaves its size unknown
        for (const PelletEvent& e : ev.pellets) {
            if (e.kind == PelletEvent::Added) added.insert(e.pellet);
            if (e.kind == PelletEvent::Removed && added.count(e.pellet)) sizes_known = false;
        }

        // Growth: a snake that neither boosts nor died grows by what it ate, in the order eaten.
        std::map<int32_t, double> grown;
        for (const auto& kv : before) grown[kv.first] = kv.second.length;
        for (const PelletEvent& e : ev.pellets) {
            if (e.kind == PelletEvent::Added) {
                const Mydtem* f = room.pellet(e.pellet);
                if (f && f->sz == 16) ++remains_added;
            }
            if (e.kind != PelletEvent::Eaten) continue;
            ++eaten;
            const Mydtem* f = room.pellet(e.pellet);
            if (!f) {
                // A pellet flying into a snake that left the room in the same step (culled, or
                // its player gone) goes with it; any other eaten pellet is still flying.
                EXPECT_TRUE(std::any_of(ev.snakes.begin(), ev.snakes.end(), [&](const SnakeEvent& x) {
                    return x.kind == SnakeEvent::Left && x.id == e.eater;
                })) << "an eaten pellet flies into the mouth before it goes";
                continue;
            }
            EXPECT_TRUE(f->eaten);
            ASSERT_TRUE(grown.count(e.eater));
            double& L = grown[e.eater];
            L += w.growthFactor(L) * f->sz * f->sz * 25 / 7845;
        }
        if (sizes_known) {
            EXPECT_EQ(remains_added, remains_expected) << "every remains pellet is a dead snake's";
        }
        for (const MyVonk* s : room.snakes()) {
            auto b = before.find(s->uid);
            if (b == before.end() || b->second.accelerating || s->accelerating || died.count(s->uid) ||
                b->second.dead)
                continue;
            EXPECT_NEAR(s->sct + s->fam, grown[s->uid], 1e-9) << "snake " << s->uid;
            ++checked_growth;
        }

        // The top list is the longest living snakes, and its changes are told.
        const std::vector<TopEntry> brute = bruteTop(room);
        ASSERT_EQ(room.top(), brute);
        EXPECT_EQ(ev.top_changed, brute != last_top);
        top_changes += ev.top_changed;
        last_top = brute;
        if (t % 325 == 0 && !room.top().empty()) {
            EXPECT_EQ(room.rank(room.top()[0].id), 1);
        }

        // Computer snakes fill the room to its target and no further while nobody sees them.
        ASSERT_LE(room.computers(), 200);
    }
    // Ten minutes of a crowded room: every kind of event happened.
    EXPECT_GT(deaths, 100);
    EXPECT_GT(edge_deaths, 0);
    EXPECT_GT(kills_by_players, 0);
    EXPECT_GT(eaten, 10000);
    EXPECT_GT(born, 20) << "dead computer snakes are replaced";
    EXPECT_GT(top_changes, 100);
    EXPECT_GT(checked_growth, 100000);
    EXPECT_GT(players.leaves, 0);
    EXPECT_GE(culled, 100) << "the players' arrival pushed the room past its target";
    std::printf(
        "deaths %d (edge %d, by players %d), eaten %d, computer births %d, culled %d, top changes %d, "
        "joins %d, leaves %d\n",
        deaths, edge_deaths, kills_by_players, eaten, born, culled, top_changes, players.joins,
        players.leaves);

    // Everyone leaves and the room empties: every record in use is one the world still holds.
    for (Players::One& p : players.all)
        if (p.id) room.leave(p.id);
    EXPECT_EQ(room.players(), 0);
    w.target_snakes = w.food_target = w.food_max = 0;
    for (int k = 0; k < 200 && !(room.snakes().empty() && room.pelletCount() == 0); ++k) room.step();
    EXPECT_TRUE(room.snakes().empty()) << "unseen computer snakes leave a room over its target";
    EXPECT_EQ(room.pelletCount(), 0) << "unseen pellets are culled past the most kept";
    EXPECT_EQ(w.snake_pool.inUse(), 0u);
    EXPECT_EQ(w.food_pool.inUse(), 0u);
    EXPECT_EQ(w.point_pool.inUse(), size_t(w.points_dp.end_pos)) << "only the points kept aside for reuse";
    EXPECT_EQ(w.os_nodes.inUse(), 0u);
    EXPECT_TRUE(w.os.empty());
    for (const auto& cell : w.food_grid) ASSERT_TRUE(cell.empty());
}

// Two rooms with the same seed and the same calls are the same room; another seed is not.
TEST(Room, SameSeedAndCommandsGiveTheSameRoomBitForBit) {
    Room a(roomConfig(5, 120)), b(roomConfig(5, 120)), c(roomConfig(6, 120));
    Players pa(a, 80), pb(b, 80), pc(c, 80);
    bool differed = false;
    for (uint64_t t = 0; t < uint64_t(2 * 60 * Room::kTicksPerS); ++t) {
        pa.script(a);
        pb.script(b);
        pc.script(c);
        a.step();
        b.step();
        c.step();
        if (t % 65 == 0) {
            ASSERT_EQ(roomDigest(a), roomDigest(b)) << "at tick " << t;
            differed |= roomDigest(a) != roomDigest(c);
        }
    }
    EXPECT_EQ(roomDigest(a), roomDigest(b));
    EXPECT_TRUE(differed);
}

// A copy of a room's snake, with its own body points, in another world.
MyVonk* copySnake(World& to, const MyVonk& from) {
    std::vector<MyvonkDari*> pts;
    MyVonk* s = to.newSnake(from.uid, from.xx, from.yy, from.rcv, from.ang, std::move(pts));
    std::vector<MyvonkDari*> own = std::move(s->pts);
    *s = from;
    s->pts = std::move(own);
    s->pts.clear();
    for (const MyvonkDari* p : from.pts) {
        MyvonkDari* q = to.newPoint();
        *q = *p;
        s->pts.push_back(q);
    }
    return s;
}

// The client's predictor, from a confirmed state, lands where the room puts the snake.
TEST(Room, PredictorMovesTheOwnSnakeAsTheRoomDoes) {
    RoomConfig cfg = roomConfig(3, 0);
    cfg.food = cfg.food_max = 0; // nothing to eat: the room moves the snake by its motion alone
    Room room(cfg);
    const int32_t id = room.join("Me", 4);
    for (int t = 0; t < 40; ++t) room.step(); // a body of a few laid points

    struct : plat::Stage {
        Random rng{2};
        double nowMs() override { return 0; }
        double random() override { return rng.next(); }
    } stage;
    World client;
    client.stg = &stage;
    Room::setUpWorld(client);
    client.stockPoints(256);
    MyVonk& mine = *copySnake(client, *room.snake(id));

    Random rng(9);
    double heading = room.snake(id)->ang;
    for (int t = 0; t < 650; ++t) {
        if (t % 20 == 0) heading += (rng.next() - 0.3) * 2.5; // mostly one way round: it stays near
        SnakeCommand c;
        c.heading = headingFromWire(headingToWire(heading));
        c.seq = uint32_t(t);
        if (t % 200 == 150) c.heading = kNaN; // keeps the last wish
        room.command(id, c);
        room.step();
        predictRoomTick(client, mine, c);
        const MyVonk& real = *room.snake(id);
        ASSERT_FALSE(real.dead);
        ASSERT_EQ(mine.xx, real.xx) << "tick " << t;
        ASSERT_EQ(mine.yy, real.yy) << "tick " << t;
        ASSERT_EQ(mine.ang, real.ang);
        ASSERT_EQ(mine.sp, real.sp);
        ASSERT_EQ(mine.sc, real.sc);
        ASSERT_EQ(mine.laid, real.laid);
        ASSERT_EQ(mine.pts.size(), real.pts.size());
        for (size_t k = 0; k < real.pts.size(); ++k) {
            ASSERT_EQ(mine.pts[k]->xx, real.pts[k]->xx) << "point " << k << " tick " << t;
            ASSERT_EQ(mine.pts[k]->yy, real.pts[k]->yy);
            ASSERT_EQ(mine.pts[k]->dying, real.pts[k]->dying);
        }
    }
    EXPECT_GT(room.snake(id)->pts.size(), 2u);
}

// Commands, controllers and leaving, on a room of one player and nothing else.
TEST(Room, CommandsControllersAndLeaving) {
    RoomConfig cfg = roomConfig(4, 0);
    cfg.food = cfg.food_max = 0;
    Room room(cfg);
    const int32_t id = room.join(std::string(30, 'x') + "\xC3\xA9", 1000);
    ASSERT_GT(id, 0);
    const MyVonk& s = *room.snake(id);
    EXPECT_EQ(s.nick, std::string(24, 'x')) << "names are cut to 24 characters";
    EXPECT_EQ(s.ctl, Controller::Remote);
    ASSERT_EQ(room.events().snakes.size(), 1u);
    EXPECT_EQ(room.events().snakes[0].kind, SnakeEvent::Born);

    // A heading is wanted at once; a NaN keeps it.
    const double want = wrapHeading(s.ang + 1);
    room.command(id, {want, false, 1});
    room.step();
    EXPECT_EQ(s.wang, want);
    room.command(id, {kNaN, false, 2});
    room.step();
    EXPECT_EQ(s.wang, want);
    for (int t = 0; t < 40; ++t) room.step();
    EXPECT_EQ(s.ang, want) << "the turn ends on the wanted heading";

    // A snake of two points cannot boost: it stops, and holding the button does not start it again.
    room.command(id, {kNaN, true, 3});
    room.step();
    for (int t = 0; t < 20; ++t) room.step();
    EXPECT_FALSE(s.accelerating);
    room.command(id, {kNaN, true, 4});
    room.step();
    EXPECT_FALSE(s.accelerating) << "the boost follows the button's changes";

    // The computer steers a disconnected player's snake (towards the nearest other player,
    // having no food in sight), then hands it back.
    const int32_t other = room.join("Other", 2);
    room.setController(id, Controller::Computer);
    room.command(id, {wrapHeading(want + 2), false, 5});
    for (int t = 0; t < 65; ++t) room.step();
    const MyVonk& o = *room.snake(other);
    EXPECT_LT(std::fabs(shortestTurn(s.wang, std::atan2(o.yy - s.yy, o.xx - s.xx))), 0.05)
        << "the computer heads for the other player";
    EXPECT_NE(s.wang, wrapHeading(want + 2)) << "its commands wait while the computer steers";
    room.setController(id, Controller::Remote);
    room.step();
    EXPECT_EQ(s.wang, wrapHeading(want + 2));
    room.leave(other);

    // Unknown ids change nothing; leaving takes the snake away at once.
    room.command(id + 1, {0, true, 6});
    room.leave(id + 1);
    room.setView(-3, ViewBox::around(0, 0, 1, 1));
    EXPECT_EQ(room.snakes().size(), 1u);
    room.leave(id);
    EXPECT_EQ(room.snake(id), nullptr);
    EXPECT_TRUE(room.snakes().empty());
    room.step();
    ASSERT_EQ(room.events().snakes.size(), 2u) << "the leaves since the last step, in order";
    EXPECT_EQ(room.events().snakes[0].kind, SnakeEvent::Left);
    EXPECT_EQ(room.events().snakes[0].id, other);
    EXPECT_EQ(room.events().snakes[1].kind, SnakeEvent::Left);
    EXPECT_EQ(room.events().snakes[1].id, id);
    EXPECT_EQ(room.rank(id), 0);
}

} // namespace

namespace {

// The room's searches through its grid and its sorted players give the nearest, as a plain
// scan over everything would (the same distance; ties may go either way).
TEST(Room, GridSearchesFindTheNearest) {
    RoomConfig cfg = roomConfig(8, 0);
    cfg.food = 3000;
    Room room(cfg);
    World& w = room.worldForTests();
    for (int k = 0; k < 40; ++k) room.join("P", k);
    w.player_snakes.clear();
    for (MyVonk* s : w.snakes) w.player_snakes.push_back(s);
    w.sortPlayerSnakes();
    // Some pellets eaten: the search passes over them.
    for (int32_t k = 0; k < room.pelletCount(); k += 3) w.foods[size_t(k)]->eaten = true;
    Random rng(4);
    auto cheb = [](double ax, double ay, double bx, double by) {
        return std::max(std::fabs(ax - bx), std::fabs(ay - by));
    };
    for (int q = 0; q < 500; ++q) {
        // Anywhere in the arena, and a few outside its grid.
        const double x = (rng.next() * 1.2 - 0.1) * 2 * w.grd, y = (rng.next() * 1.2 - 0.1) * 2 * w.grd;
        double bf = HUGE_VAL;
        for (int32_t k = 0; k < room.pelletCount(); ++k) {
            const Mydtem& f = *w.foods[size_t(k)];
            if (!f.eaten) bf = std::min(bf, cheb(f.xx, f.yy, x, y));
        }
        const Mydtem* f = w.nearestFood(x, y);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->eaten);
        EXPECT_EQ(cheb(f->xx, f->yy, x, y), bf) << "query " << q;

        const MyVonk* not_this = w.player_snakes[size_t(q) % w.player_snakes.size()];
        double bp = HUGE_VAL;
        for (const MyVonk* s : w.player_snakes)
            if (s != not_this) bp = std::min(bp, cheb(s->xx, s->yy, x, y));
        const MyVonk* p = w.nearestPlayer(x, y, not_this);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, not_this);
        EXPECT_EQ(cheb(p->xx, p->yy, x, y), bp) << "query " << q;
    }
    // Nothing uneaten: no pellet; a lone player has no other player.
    for (int32_t k = 0; k < room.pelletCount(); ++k) w.foods[size_t(k)]->eaten = true;
    EXPECT_EQ(w.nearestFood(w.grd, w.grd), nullptr);
    w.player_snakes.resize(1);
    EXPECT_EQ(w.nearestPlayer(w.grd, w.grd, w.player_snakes[0]), nullptr);
}

} // namespace

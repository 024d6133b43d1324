// The own snake's prediction against the room that moves it: from a state the server confirmed
// (as a client's mirror rebuilt it from the packets), replaying the commands the room has not
// applied yet lands exactly where the room puts the snake; the partial tick moves the head part of
// the way; and what the room alone decides (a boost's cost) shows as a small correction.
#include "net/codec.h"
#include "net/mirror.h"
#include "net/prediction.h"
#include "net/view.h"
#include "world/heading.h"
#include "world/room.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Head {
    double x, y, ang;
};

struct Recorded {
    std::vector<SnakeCommand> commands; // commands[i] applied by the step to tick ticks[i]
    std::vector<uint32_t> ticks;
    std::vector<Head> heads;                   // after each step
    std::vector<std::vector<uint8_t>> packets; // the client's packet of each step
};

// A room with nothing to eat (eating is the server's) and a few computer snakes far away; one
// player steering at random, boosting in `boostEvery` > 0 ticks now and then.
Recorded run(int steps, int boostEvery, uint32_t seed) {
    RoomConfig cfg;
    cfg.seed = seed;
    cfg.snakes = 6;
    cfg.food = cfg.food_max = 0;
    for (int k = 0; k < 8; ++k) cfg.names.push_back("Bot " + std::to_string(k));
    Room room(cfg);
    const int32_t id = room.join("Me", 3);
    net::RoomIndex index;
    net::ClientView view(uint32_t(id), 1778);
    net::Writer w;
    std::mt19937 rng(seed);
    Recorded r;
    double heading = room.snake(id)->ang;
    for (int i = 0; i < steps; ++i) {
        if (i % 17 == 0) heading += (double(rng() % 1000) / 1000 - 0.35) * 2.2;
        const MyVonk* s = room.snake(id);
        // Back towards the middle before the edge.
        if (room.world().arenaDistance(s->xx, s->yy) > room.world().grd98 * 0.4)
            heading = std::atan2(room.world().grd - s->yy, room.world().grd - s->xx);
        SnakeCommand c;
        c.heading = headingFromWire(headingToWire(heading));
        c.boost = boostEvery > 0 && (i / boostEvery) % 3 == 1 && s->sct > 12;
        c.seq = uint32_t(i + 1);
        if (i % 50 == 7) c.heading = kNaN; // no new heading: the last wish holds
        room.command(id, c);
        const net::ViewHalf half = net::viewHalf(1778, uint32_t(std::max(0, s->sct)));
        room.setView(id, ViewBox::around(s->xx, s->yy, half.w, half.h));
        room.step();
        index.build(room);
        w.clear();
        view.update(index, w);
        r.commands.push_back(c);
        r.ticks.push_back(uint32_t(room.tick()));
        const MyVonk& after = *room.snake(id);
        r.heads.push_back({after.xx, after.yy, after.ang});
        r.packets.push_back(w.bytes);
    }
    return r;
}

// Prediction from the packet of step `from`, `ahead` steps on with the recorded commands.
struct Predicted {
    double worst = 0;
    int compared = 0;
};

Predicted predictAll(const Recorded& r, int ahead, int startAt) {
    net::Mirror mirror;
    mirror.reset(1778);
    net::OwnPrediction p;
    net::ServerPacket packet;
    Predicted out;
    for (size_t i = 0; i + size_t(ahead) < r.packets.size(); ++i) {
        EXPECT_EQ(net::decodeServer(r.packets[i].data(), r.packets[i].size(), packet), net::Error::None);
        EXPECT_EQ(mirror.apply(packet), net::Error::None);
        if (int(i) < startAt || !mirror.has_own) continue;
        p.reset();
        // The inputs the room applied up to this packet, and those it has not yet.
        for (size_t k = 0; k <= i + size_t(ahead); ++k) {
            const SnakeCommand& c = r.commands[k];
            const uint16_t h = std::isnan(c.heading) ? 0 : headingToWire(c.heading);
            if (std::isnan(c.heading)) continue; // never sent: nothing new to say
            p.sent(c.seq, double(r.ticks[k]), h, c.boost ? net::kButtonBoost : 0);
        }
        p.confirm(mirror.tick, mirror.own, mirror.own_snake);
        const MyVonk& s = p.at(double(r.ticks[i + size_t(ahead)]), 0, 0);
        const Head& real = r.heads[i + size_t(ahead)];
        out.worst = std::max(out.worst, std::hypot(s.xx - real.x, s.yy - real.y));
        if (s.xx != real.x || s.yy != real.y || s.ang != real.ang) {
            ADD_FAILURE() << "step " << i << " + " << ahead << ": predicted (" << s.xx << ", " << s.yy << ", "
                          << s.ang << "), the room (" << real.x << ", " << real.y << ", " << real.ang << ")";
            return out;
        }
        ++out.compared;
    }
    return out;
}

TEST(Prediction, ReplayingTheUnappliedCommandsLandsWhereTheRoomPutsTheSnake) {
    const Recorded r = run(900, 0, 21);
    for (int ahead : {1, 3, 6, 12}) {
        SCOPED_TRACE(ahead);
        const Predicted p = predictAll(r, ahead, 40);
        EXPECT_GT(p.compared, 800);
        EXPECT_EQ(p.worst, 0);
    }
}

TEST(Prediction, APartialTickMovesTheHeadPartOfTheWayAtOnce) {
    const Recorded r = run(200, 0, 4);
    net::Mirror mirror;
    mirror.reset(1778);
    net::ServerPacket packet;
    for (size_t i = 0; i <= 120; ++i) {
        ASSERT_EQ(net::decodeServer(r.packets[i].data(), r.packets[i].size(), packet), net::Error::None);
        ASSERT_EQ(mirror.apply(packet), net::Error::None);
    }
    net::OwnPrediction p;
    p.confirm(mirror.tick, mirror.own, mirror.own_snake);
    const double t = double(mirror.tick);
    const Head at0{p.at(t, 0, 0).xx, p.at(t, 0, 0).yy, p.at(t, 0, 0).ang};
    // A wish half a turn away from the heading: at a quarter of the next tick the heading has
    // already turned (the finger shows on the next frame), the head moved about a quarter step.
    const uint16_t away = headingToWire(wrapHeading(at0.ang + 1.5));
    const MyVonk& q = p.at(t + 0.25, away, 0);
    const double moved = std::hypot(q.xx - at0.x, q.yy - at0.y);
    const MyVonk& full = p.at(t + 1, away, 0);
    const double step = std::hypot(full.xx - at0.x, full.yy - at0.y);
    const MyVonk& part = p.at(t + 0.25, away, 0);
    EXPECT_NEAR(moved, step / 4, step * 0.02);
    EXPECT_GT(std::remainder(part.ang - at0.ang, 2 * M_PI), 0.001) << "the wish turns the drawn head at once";
}

TEST(Prediction, TheRoomsOwnDecisionsShowAsSmallCorrections) {
    // Boosting costs length in the room's 100 ms pass, which the client does not predict: each
    // confirmation then corrects the head a little.
    const Recorded r = run(900, 40, 9);
    net::Mirror mirror;
    mirror.reset(1778);
    net::OwnPrediction p;
    net::ServerPacket packet;
    double worst = 0;
    const int ahead = 4; // about 120 ms of round trip
    for (size_t i = 0; i + ahead < r.packets.size(); ++i) {
        ASSERT_EQ(net::decodeServer(r.packets[i].data(), r.packets[i].size(), packet), net::Error::None);
        ASSERT_EQ(mirror.apply(packet), net::Error::None);
        if (i < 40) continue;
        p.reset();
        for (size_t k = 0; k <= i + ahead; ++k) {
            const SnakeCommand& c = r.commands[k];
            if (std::isnan(c.heading)) continue;
            p.sent(c.seq, double(r.ticks[k]), headingToWire(c.heading), c.boost ? net::kButtonBoost : 0);
        }
        p.confirm(mirror.tick, mirror.own, mirror.own_snake);
        const MyVonk& s = p.at(double(r.ticks[i + ahead]), 0, 0);
        worst = std::max(worst, std::hypot(s.xx - r.heads[i + ahead].x, s.yy - r.heads[i + ahead].y));
    }
    EXPECT_LT(worst, 1.0);
}

TEST(Prediction, ACorrectionIsBlendedOutNotJumped) {
    net::OwnPrediction p;
    p.startBlend(10, 0, 0, 0, 1000); // drawn 10 units from where the new prediction puts it
    double dx = 0, dy = 0;
    p.blendOffset(1000, dx, dy);
    EXPECT_DOUBLE_EQ(dx, 10) << "the first frame after it shows no jump";
    p.blendOffset(1000 + 1000.0 / 60, dx, dy);
    EXPECT_GT(dx, 8);
    p.blendOffset(1000 + net::OwnPrediction::kBlendMs * 4, dx, dy);
    EXPECT_LT(std::fabs(dx), 0.2);
    EXPECT_EQ(dy, 0);
    // A teleport is no rounding: it is not blended.
    p.startBlend(500, 0, 0, 0, 2000);
    p.blendOffset(2000, dx, dy);
    EXPECT_EQ(dx, 0);
}

} // namespace

namespace {

// The living body points of a room snake against the client's rebuilt ones, newest first.
double bodyError(const net::MirrorSnake& m, const MyVonk& s, long& mismatched) {
    std::vector<const MyvonkDari*> live;
    for (const MyvonkDari* p : s.pts)
        if (!p->dying) live.push_back(p);
    std::vector<const net::MirrorPoint*> mine;
    for (const net::MirrorPoint& p : m.pts)
        if (!p.dying) mine.push_back(&p);
    if (live.size() != mine.size()) {
        ++mismatched;
        return 0;
    }
    double worst = std::hypot(m.hx - s.xx, m.hy - s.yy);
    for (size_t k = 0; k < live.size(); ++k)
        worst = std::max(worst, std::hypot(mine[k]->x - live[k]->xx, mine[k]->y - live[k]->yy));
    return worst;
}

} // namespace

// Ten minutes of a busy room (QS_ROOM_MINUTES sets another length): every snake a client has in
// view, rebuilt from the packets alone, stays within a world unit of the room's, head and body.
TEST(RebuiltBodies, StayWithinAUnitOfTheRoomsForTenMinutes) {
    const char* env = std::getenv("QS_ROOM_MINUTES");
    const double minutes = env ? std::atof(env) : 10;
    RoomConfig cfg;
    cfg.seed = 31;
    cfg.snakes = 80;
    cfg.food = 6000;
    for (int k = 0; k < 100; ++k) cfg.names.push_back("Bot " + std::to_string(k));
    Room room(cfg);
    const int32_t id = room.join("Me", 1);
    net::RoomIndex index;
    net::ClientView view(uint32_t(id), 1778);
    net::Mirror client;
    client.reset(1778);
    net::Writer w;
    net::ServerPacket packet;
    std::mt19937 rng(2);
    int32_t me = id;
    double heading = 0, worst = 0;
    long compared = 0, mismatched = 0;
    const long ticks = long(minutes * 60 * 32.5);
    for (long t = 0; t < ticks; ++t) {
        const MyVonk* s = room.snake(me);
        if (!s || s->dead) { // a death: the player joins again, the client starts anew
            me = room.join("Me", 1);
            ASSERT_GT(me, 0);
            view.setSnake(uint32_t(me));
            continue;
        }
        if (t % 25 == 0) { // towards the nearest snake, now and then away: a busy view
            const MyVonk* near = nullptr;
            double best = 1e300;
            for (const MyVonk* o : room.snakes()) {
                if (o == s || o->dead) continue;
                const double d = std::hypot(o->xx - s->xx, o->yy - s->yy);
                if (d < best) best = d, near = o;
            }
            heading = near && best > 400 && rng() % 4 != 0
                          ? std::atan2(near->yy - s->yy, near->xx - s->xx)
                          : s->ang + (double(rng() % 1000) / 1000 - 0.5) * 2.5;
        }
        if (room.world().arenaDistance(s->xx, s->yy) > room.world().grd98 * 0.6)
            heading = std::atan2(room.world().grd - s->yy, room.world().grd - s->xx);
        SnakeCommand c;
        c.heading = headingFromWire(headingToWire(heading));
        c.seq = uint32_t(t + 1);
        room.command(me, c);
        const net::ViewHalf half = net::viewHalf(1778, uint32_t(std::max(0, s->sct)));
        room.setView(me, ViewBox::around(s->xx, s->yy, half.w, half.h));
        room.step();
        index.build(room);
        w.clear();
        view.update(index, w);
        ASSERT_EQ(net::decodeServer(w.bytes.data(), w.bytes.size(), packet), net::Error::None);
        ASSERT_EQ(client.apply(packet), net::Error::None) << "tick " << t;
        if (t % 8 != 0) continue;
        for (const net::MirrorSnake& m : client.slots) {
            if (!m.used) continue;
            const MyVonk* r = room.snake(int32_t(m.id));
            if (!r || r->dead) continue;
            worst = std::max(worst, bodyError(m, *r, mismatched));
            ++compared;
        }
    }
    EXPECT_GT(compared, ticks / 16) << "snakes in view half the time or more";
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(mismatched, 0);
    std::printf("rebuilt bodies: %ld compared, worst %.3f world units over %.1f minutes\n", compared, worst,
                minutes);
}

// The recording the browser's check replays (tests/web/prediction_check.cpp): the room's packets,
// the commands and where the room put the snake, written where QS_PREDICTION_RECORDING says.
TEST(Prediction, WritesTheRecordingTheWebBuildReplays) {
    const char* path = std::getenv("QS_PREDICTION_RECORDING");
    if (!path) GTEST_SKIP() << "QS_PREDICTION_RECORDING names no file";
    const Recorded r = run(900, 0, 21);
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_TRUE(f);
    auto put = [&](const void* p, size_t n) { ASSERT_EQ(std::fwrite(p, 1, n, f), n); };
    const uint32_t n = uint32_t(r.packets.size());
    put(&n, 4);
    for (uint32_t i = 0; i < n; ++i) {
        const SnakeCommand& c = r.commands[i];
        const uint8_t boost = c.boost ? 1 : 0;
        const uint32_t bytes = uint32_t(r.packets[i].size());
        put(&c.heading, 8);
        put(&boost, 1);
        put(&c.seq, 4);
        put(&r.ticks[i], 4);
        put(&r.heads[i].x, 8);
        put(&r.heads[i].y, 8);
        put(&r.heads[i].ang, 8);
        put(&bytes, 4);
        put(r.packets[i].data(), bytes);
    }
    std::fclose(f);
}

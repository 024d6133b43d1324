// The others' playback: the delay behind the newest snapshot, the bounded playback rate and the
// head histories, on snapshots arriving over links of a known jitter, seen by a 60 Hz frame loop.
#include "net/playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kFrameMs = 1000.0 / 60;

struct LinkRun {
    double worstBehindMs = 0, leastBehindMs = 1e9, meanBehindMs = 0;
    int frames = 0;
    double fastest = 1, slowest = 1;
    double largestStep = 0; // snapshot time drawn in one frame, in snapshots
    int framesPastNewest = 0, framesPastNewestByMore = 0;
    double lastTarget = 0;
};

// Snapshots sent every period with a one-way delay of `baseMs` plus a uniform [0, jitterMs),
// kept in order as TCP keeps them; the client polls them once a frame and draws at its clock.
// `serverRate` > 1 is a server clock running fast; from `slipAtS` on, every snapshot leaves
// `slipMs` later than its number says (a room that gave up ticks). Figures are taken after
// `warmS` seconds.
LinkRun runLink(double jitterMs, double seconds, double warmS = 3, double serverRate = 1, uint32_t seed = 7,
                double slipAtS = INFINITY, double slipMs = 0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    net::PlaybackClock clock;
    LinkRun r;
    int64_t sent = 0;
    double lastArrival = 0;
    std::vector<std::pair<int64_t, double>> inFlight;
    double prevDraw = NAN;
    for (double now = 0; now < seconds * 1000; now += kFrameMs) {
        while (double(sent) * net::kSnapshotMs / serverRate <= now) {
            double at = double(sent) * net::kSnapshotMs / serverRate + 50 + jitterMs * u(rng);
            if (now >= slipAtS * 1000) at += slipMs;
            at = std::max(at, lastArrival); // in order
            lastArrival = at;
            inFlight.push_back({sent++, at});
        }
        for (size_t i = 0; i < inFlight.size();) {
            if (inFlight[i].second <= now) {
                clock.arrived(inFlight[i].first, now); // seen when the frame polls
                inFlight.erase(inFlight.begin() + long(i));
            } else {
                ++i;
            }
        }
        const double draw = clock.advance(now);
        if (now < warmS * 1000) {
            prevDraw = draw;
            continue;
        }
        r.largestStep = std::max(r.largestStep, draw - prevDraw);
        prevDraw = draw;
        r.worstBehindMs = std::max(r.worstBehindMs, clock.behindMs(now));
        r.leastBehindMs = std::min(r.leastBehindMs, clock.behindMs(now));
        r.meanBehindMs += clock.behindMs(now);
        ++r.frames;
        r.fastest = std::max(r.fastest, clock.rate());
        r.slowest = std::min(r.slowest, clock.rate());
        if (draw > double(clock.newest())) ++r.framesPastNewest;
        if (draw > double(clock.newest()) + 1) ++r.framesPastNewestByMore;
        r.lastTarget = clock.targetDelay();
    }
    r.meanBehindMs /= r.frames;
    return r;
}

TEST(PlaybackClock, CleanLinkDrawsTwoSnapshotsBehindAndNeverRunsOut) {
    const LinkRun r = runLink(10, 30); // 50 ms + up to 10 ms, as the latency bench's link
    EXPECT_DOUBLE_EQ(r.lastTarget, net::PlaybackClock::kLeastDelay);
    EXPECT_LE(r.meanBehindMs, 62.0);
    EXPECT_GE(r.meanBehindMs, 60.0);
    EXPECT_LE(r.worstBehindMs, 63.0);
    EXPECT_GE(r.leastBehindMs, 59.0);
    EXPECT_EQ(r.framesPastNewest, 0) << "a clean link never starves the buffer";
    EXPECT_GE(r.slowest, net::PlaybackClock::kSlowest);
    EXPECT_LE(r.fastest, net::PlaybackClock::kFastest);
    EXPECT_LE(r.largestStep, kFrameMs / net::kSnapshotMs * net::PlaybackClock::kFastest + 1e-9);
}

TEST(PlaybackClock, JitterWidensTheDelayUpToFourSnapshotsWithoutJumps) {
    struct Case {
        double jitterMs, leastTarget, mostBehindMs;
    } cases[] = {{40, 2.2, 100}, {70, 3.0, 123.1}, {300, 4.0, INFINITY}};
    for (const Case& c : cases) {
        const LinkRun r = runLink(c.jitterMs, 40);
        EXPECT_GE(r.lastTarget, c.leastTarget) << c.jitterMs;
        EXPECT_LE(r.lastTarget, net::PlaybackClock::kMostDelay) << c.jitterMs;
        EXPECT_LE(r.worstBehindMs, c.mostBehindMs) << c.jitterMs;
        EXPECT_GE(r.slowest, net::PlaybackClock::kSlowest) << c.jitterMs;
        EXPECT_LE(r.fastest, net::PlaybackClock::kFastest) << c.jitterMs;
        EXPECT_LE(r.largestStep, kFrameMs / net::kSnapshotMs * net::PlaybackClock::kFastest + 1e-9)
            << c.jitterMs;
        EXPECT_GT(r.largestStep, 0) << c.jitterMs;
        if (c.jitterMs < 100) {
            EXPECT_EQ(r.framesPastNewestByMore, 0) << c.jitterMs;
        }
    }
}

TEST(PlaybackClock, FollowsAServerClockThatRunsFast) {
    const LinkRun r = runLink(10, 60, 10, 1.002);
    EXPECT_LE(r.meanBehindMs, 62.5);
    EXPECT_LE(r.worstBehindMs, 64.0);
    EXPECT_GE(r.leastBehindMs, 58.0);
    EXPECT_EQ(r.framesPastNewestByMore, 0);
}

// A room that gave up three ticks sends every later snapshot 92 ms after its number's time: the
// playback follows the move within a second and draws two snapshots behind again, where taking
// it for jitter would keep the delay at its widest until the window forgot the old arrivals (8 s).
// A move back (the path got shorter) is followed too.
TEST(PlaybackClock, AServerClockThatSlipsIsFollowedNotTakenForJitter) {
    for (const double slip : {3 * net::kSnapshotMs, -40.0}) {
        const LinkRun r = runLink(10, 16, 8, 1, 7, 5, slip); // the slip at 5 s, figures from 8 s
        EXPECT_DOUBLE_EQ(r.lastTarget, net::PlaybackClock::kLeastDelay) << slip;
        EXPECT_LE(r.meanBehindMs, 62.0) << slip;
        EXPECT_LE(r.worstBehindMs, 64.0) << slip;
        EXPECT_EQ(r.framesPastNewestByMore, 0) << slip;
    }
    // Jitter alone, however late its worst arrivals, is never taken for a move.
    for (const double jitter : {10.0, 70.0, 300.0}) {
        net::PlaybackClock clock;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(0, 1);
        for (int64_t k = 0; k < 4000; ++k)
            clock.arrived(k, double(k) * net::kSnapshotMs + 50 + jitter * u(rng));
        EXPECT_EQ(clock.moves(), 0) << jitter;
    }
}

// A join: snapshots of a room that runs already, over 50 ms plus up to `jitterMs`, polled at 60 Hz;
// the first `backlog` of them are read together, at the frame the last of them arrives (a client
// that read its new socket late). The clock starts again with `kept`, the spread measured on the
// link before. After each arrival: the aim, and how far behind the server's now the next frame
// draws.
struct JoinTrace {
    std::vector<double> target, behindMs;
    net::PlaybackClock clock;
    // The first arrival from which every later one aims at `aim` and draws within 2 ms of it
    // (the arrivals' count when none does).
    size_t settledAt(double aim) const {
        size_t at = target.size();
        while (at > 0 && target[at - 1] == aim && std::fabs(behindMs[at - 1] - aim * net::kSnapshotMs) <= 2)
            --at;
        return at;
    }
};

JoinTrace joinLink(double jitterMs, int backlog, double kept, double seconds = 8, uint32_t seed = 3) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    JoinTrace j;
    j.clock.reset(kept);
    constexpr int64_t kFirst = 5000; // the room's tick at the join
    std::vector<std::pair<int64_t, double>> inFlight;
    int64_t sent = 0;
    double lastArrival = 0, backlogDone = 0;
    for (double now = 0; now < seconds * 1000; now += kFrameMs) {
        while (double(sent) * net::kSnapshotMs <= now) {
            const double at = std::max(lastArrival, double(sent) * net::kSnapshotMs + 50 + jitterMs * u(rng));
            lastArrival = at;
            if (sent == backlog - 1) backlogDone = at;
            inFlight.push_back({kFirst + sent++, at});
        }
        int got = 0;
        for (size_t i = 0; i < inFlight.size();) {
            const bool held = inFlight[i].first - kFirst < backlog && (backlogDone == 0 || backlogDone > now);
            if (inFlight[i].second <= now && !held) {
                j.clock.arrived(inFlight[i].first, now);
                inFlight.erase(inFlight.begin() + long(i));
                ++got;
            } else {
                ++i;
            }
        }
        j.clock.advance(now);
        for (int k = 0; k < got; ++k) { // the same frame after each arrival it read
            j.target.push_back(j.clock.targetDelay());
            j.behindMs.push_back(j.clock.behindMs(now));
        }
    }
    return j;
}

// After a join, a rejoin after a death or a resume, the aim starts from what is measured: on a clean
// link it is two snapshots from the first arrival, and what is drawn is within 2 ms of that by the
// 24th (0.75 s: a first arrival that came late is caught up at the clock's bounded rate); a backlog
// read at once at the start does not widen it (it used to, to four snapshots for seconds); a
// jittery link still widens within a second; and a new socket on a link measured before aims as
// wide as that link needed from its first snapshot, then by its own measure.
TEST(PlaybackClock, AJoinAimsFromWhatIsMeasured) {
    const double clean = joinLink(10, 0, NAN).clock.spreadKept();
    const double jittery = joinLink(70, 0, NAN).clock.spreadKept();
    ASSERT_LT(clean, 1) << "a clean link's spread needs no more than the least delay";
    ASSERT_GT(jittery, 1.5) << "a jittery link's does";
    EXPECT_TRUE(std::isnan(net::PlaybackClock().spreadKept()));
    struct Case {
        const char* what;
        double jitterMs;
        int backlog;
        double kept;
        size_t settledBy; // arrivals by which the aim is two snapshots for good (0: not asked)
        size_t widenedBy; // arrivals by which the aim is at least `widest` (0: not asked)
        double widest;
    } cases[] = {
        {"clean link", 10, 0, NAN, 24, 0, 0},
        {"clean link, the first 12 read at once", 10, 12, NAN, 12 + 24, 0, 0},
        {"clean link, rejoined", 10, 0, clean, 24, 0, 0},
        {"clean link, rejoined after a jittery one", 10, 0, jittery, net::PlaybackClock::kYoung + 32, 0, 0},
        {"jittery link", 70, 0, NAN, 0, 32, 2.5},
        {"jittery link, rejoined", 70, 0, jittery, 0, 1, 1 + jittery},
    };
    for (const Case& c : cases) {
        const JoinTrace j = joinLink(c.jitterMs, c.backlog, c.kept);
        ASSERT_GT(j.target.size(), 200u) << c.what;
        for (size_t i = 0; i < j.target.size(); ++i) {
            EXPECT_LE(j.target[i], net::PlaybackClock::kMostDelay) << c.what << " " << i;
            EXPECT_GE(j.target[i], net::PlaybackClock::kLeastDelay) << c.what << " " << i;
        }
        if (c.settledBy > 0) {
            EXPECT_LE(j.settledAt(2), c.settledBy) << c.what;
        }
        if (c.widenedBy > 0) {
            EXPECT_GE(j.target[c.widenedBy - 1], c.widest) << c.what;
            EXPECT_GE(j.target.back(), 2.5) << c.what << ": still wide at the end";
        }
    }
}

TEST(PlaybackClock, AStallIsCaughtUpAndOldNumbersAreIgnored) {
    net::PlaybackClock c;
    double now = 0;
    int64_t tick = 0;
    for (; tick < 100; ++tick, now += net::kSnapshotMs) {
        c.arrived(tick, now);
        c.advance(now);
    }
    c.arrived(5, now); // older than the newest: nothing changes
    EXPECT_EQ(c.newest(), 99);
    // Two seconds without a snapshot: the clock runs on; then the backlog arrives at once.
    now += 2000;
    c.advance(now);
    for (int64_t k = tick; k < tick + 65; ++k) c.arrived(k, now);
    const double before = c.drawTick();
    c.advance(now + kFrameMs);
    EXPECT_NEAR(c.drawTick() - before, kFrameMs / net::kSnapshotMs, 0.1) << "no jump for a late backlog";
    EXPECT_LE(c.behindMs(now + kFrameMs), 4 * net::kSnapshotMs + 1);
}

TEST(HeadHistory, InterpolatesThenExtrapolatesOneSnapshotThenHolds) {
    net::HeadHistory h;
    net::HeadSample s;
    EXPECT_EQ(h.sample(3, s), net::HeadHistory::Drawn::Nothing);
    // Ticks 10, 11 and 13 (12 was lost); the angle crosses zero.
    h.add(10, {100, 200, 6.2});
    h.add(11, {110, 200, 0.05});
    h.add(11, {999, 999, 1}); // not newer: ignored
    h.add(13, {130, 220, 0.25});
    struct Case {
        double t;
        net::HeadHistory::Drawn how;
        double xx, yy, ang;
    } cases[] = {
        {9, net::HeadHistory::Drawn::Held, 100, 200, 6.2},
        {10.5, net::HeadHistory::Drawn::Interpolated, 105, 200,
         std::fmod(6.2 + (0.05 + 2 * M_PI - 6.2) / 2, 2 * M_PI)},
        {12, net::HeadHistory::Drawn::Interpolated, 120, 210, 0.15},
        {13, net::HeadHistory::Drawn::Interpolated, 130, 220, 0.25},
        {13.5, net::HeadHistory::Drawn::Extrapolated, 135, 225, 0.3},
        {14, net::HeadHistory::Drawn::Extrapolated, 140, 230, 0.35},
        {20, net::HeadHistory::Drawn::Held, 140, 230, 0.35},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(h.sample(c.t, s), c.how) << c.t;
        EXPECT_NEAR(s.xx, c.xx, 1e-9) << c.t;
        EXPECT_NEAR(s.yy, c.yy, 1e-9) << c.t;
        EXPECT_NEAR(s.ang, c.ang, 1e-9) << c.t;
    }
    // The history keeps its last 16 samples.
    for (int64_t k = 14; k < 40; ++k) h.add(k, {double(k), 0, 0});
    EXPECT_EQ(h.sample(0, s), net::HeadHistory::Drawn::Held);
    EXPECT_EQ(s.xx, double(40 - int64_t(net::HeadHistory::kKept)));
}

TEST(LerpAngle, TakesTheShorterArc) {
    EXPECT_NEAR(net::lerpAngle(0.1, 2 * M_PI - 0.1, 0.5), 0, 1e-12);
    EXPECT_NEAR(net::lerpAngle(3, 3.5, 0.5), 3.25, 1e-12);
    EXPECT_NEAR(net::lerpAngle(2 * M_PI - 0.1, 0.3, 0.25), 0, 1e-12);
}

} // namespace

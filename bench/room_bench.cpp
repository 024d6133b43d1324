// A room alone: no sockets, no encoder, no clock. H remote players driven by scripted commands
// (a new heading every second or two, a boost burst now and then, a view box around the head,
// a new snake soon after a death) and B computer snakes (the room's target is H + B; 30 pellets
// a snake over the arena), stepped
// room tick by room tick (5 world ticks in two sub-steps). Prints the time and the instructions
// of a room tick, and the cost a body point for rooms of 10 to 500 snakes, which should stay
// flat as the world's own step does (bench/world_bench).
//
// Usage: room_bench [H B] [--ticks N] [--warm N] [--loads] [--encode] [--dense] [--food N]
//   room_bench 100 100        the room of 100 players and 100 computer snakes
//   room_bench --loads        rooms of 10, 20, 50, 100, 200 and 500 snakes, half of them players
//   room_bench --encode       also each player's packet of every tick (net/view.h): bytes per
//                             player a tick, kbit/s at 32.5 ticks a second, snakes in view, and
//                             the encoder's time a player (outside the step's own time)
//   --food N                  N pellets kept over the arena (the server's --room-food) instead of
//                             30 a snake
//   --dense                   every snake starts within 3000 units of the centre and the
//                             players stay there (crowded views); without it they roam the arena
// Instructions come from the processor's counters where the kernel lets a process read its own
// (perf_event_open); elsewhere the line says so, and bench/README.md gives the callgrind command.
#include "base/random.h"
#include "net/view.h"
#include "world/room.h"
#include "world/world.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

bool g_dense = false; // --dense: the snakes start packed around the centre and the players stay there
int g_food = 0;       // --food N: pellets kept over the arena (0: 30 a snake)

// This process's user-space instructions, where the processor's counters can be read.
struct Instructions {
    int fd = -1;
    Instructions() {
        perf_event_attr a;
        std::memset(&a, 0, sizeof a);
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd = int(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
        if (fd >= 0) ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~Instructions() {
        if (fd >= 0) close(fd);
    }
    bool ok() const { return fd >= 0; }
    long long read() const {
        long long v = 0;
        if (fd < 0 || ::read(fd, &v, sizeof v) != sizeof v) return -1;
        return v;
    }
};

// One scripted player: it turns to a new heading now and then (back towards the middle when
// near the edge), boosts in short bursts, and looks at a box around its head.
struct Script {
    int32_t id = 0;
    Random rng;
    double heading = 0;
    uint64_t next_turn = 0, boost_until = 0, rejoin_at = 0;
    uint32_t seq = 0;
};

struct Bench {
    Room room;
    std::vector<Script> players;

    static RoomConfig config(int h, int b) {
        RoomConfig c;
        c.seed = 17;
        c.snakes = h + b;
        // Food in proportion to the room, 30 pellets a snake (6000 for 200, the room's default),
        // so that a small room is not a large arena's food with a few snakes in it.
        c.food = g_food > 0 ? g_food : 30 * c.snakes;
        c.food_max = c.food + c.food / 2;
        for (int k = 0; k < 500; ++k) c.names.push_back("Bench " + std::to_string(k));
        return c;
    }

    Bench(int h, int b) : room(config(h, b)) {
        players.resize(size_t(h));
        for (int k = 0; k < h; ++k) {
            players[size_t(k)].rng.reseed(uint64_t(1000 + k));
            players[size_t(k)].id = room.join("Player " + std::to_string(k), k % 40);
        }
        if (g_dense) { // every snake moved whole into the crowd
            Random rng;
            rng.reseed(99);
            for (MyVonk* s : room.worldForTests().snakes) gather(room.worldForTests(), s->uid, rng);
        }
    }

    // --dense: a snake moved whole to a random place within 3000 units of the centre.
    static void gather(World& w, int32_t id, Random& rng) {
        for (MyVonk* s : w.snakes) {
            if (s->uid != id) continue;
            const double a = rng.next() * 6.2831853, r = 3000 * std::sqrt(rng.next());
            const double dx = w.grd + r * std::cos(a) - s->xx, dy = w.grd + r * std::sin(a) - s->yy;
            s->xx += dx, s->yy += dy;
            for (MyvonkDari* q : s->pts) q->xx += dx, q->yy += dy;
        }
    }

    void script() {
        const World& w = room.world();
        const uint64_t t = room.tick();
        for (Script& p : players) {
            const MyVonk* s = p.id ? room.snake(p.id) : nullptr;
            if (!s || s->dead) {
                if (p.id) { // dead: a new snake a second later
                    p.id = 0;
                    p.rejoin_at = t + 32;
                } else if (t >= p.rejoin_at) {
                    p.id = room.join("Again", 3);
                    if (g_dense && p.id) gather(room.worldForTests(), p.id, p.rng);
                }
                continue;
            }
            if (t >= p.next_turn) {
                if (w.arenaDistance(s->xx, s->yy) > (g_dense ? 3000 : w.grd98 * 0.7))
                    p.heading = std::atan2(w.grd - s->yy, w.grd - s->xx);
                else
                    p.heading = s->ang + (p.rng.next() - 0.5) * 3;
                p.next_turn = t + 32 + uint64_t(p.rng.next() * 32);
                if (p.rng.next() < 0.15) p.boost_until = t + 16 + uint64_t(p.rng.next() * 32);
            }
            SnakeCommand c;
            c.heading = headingFromWire(headingToWire(p.heading));
            c.boost = t < p.boost_until;
            c.seq = ++p.seq;
            room.command(p.id, c);
            room.setView(p.id, ViewBox::around(s->xx, s->yy, 1200, 700));
        }
    }

    long points() const {
        long n = 0;
        for (const MyVonk* s : room.snakes())
            for (const MyvonkDari* p : s->pts) n += !p->dying;
        return n;
    }
};

__attribute__((noinline)) void roomTick(Bench& b) {
    b.room.step();
}

// The seam for more work a tick (the wire's encoding, say): called after each measured step,
// outside the time of the step itself; returns the figure it adds to the line, or nothing.
struct Extra {
    virtual ~Extra() = default;
    virtual void afterStep(const Room&) {}
    virtual std::string report() const { return ""; }
};

// --encode: every player's packet of every tick, as the server builds it (a view a player,
// one index a room), counted and timed.
struct Encode : Extra {
    net::RoomIndex index;
    std::map<int32_t, std::unique_ptr<net::ClientView>> views; // by snake id
    net::Writer w;
    double ns = 0;
    uint64_t bytes = 0, player_ticks = 0, in_view = 0, enter_bytes = 0;

    void afterStep(const Room& room) override {
        const auto t0 = std::chrono::steady_clock::now();
        index.build(room);
        for (const MyVonk* s : room.snakes())
            if (s->player_owned && !s->dead && !views.count(s->uid))
                views[s->uid] = std::make_unique<net::ClientView>(uint32_t(s->uid), 2167);
        for (auto it = views.begin(); it != views.end();) {
            if (!index.find(uint32_t(it->first))) {
                it = views.erase(it);
                continue;
            }
            net::ClientView& v = *it->second;
            const uint64_t enter0 = v.counts.enter_bytes;
            w.clear();
            v.update(index, w);
            bytes += w.size();
            enter_bytes += v.counts.enter_bytes - enter0;
            ++player_ticks;
            for (const net::MirrorSnake& m : v.model().slots) in_view += m.used;
            ++it;
        }
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    std::string report() const override {
        if (!player_ticks) return "";
        const double per = double(bytes) / double(player_ticks);
        char line[200];
        std::snprintf(line, sizeof line,
                      "| %7.1f B/player/tick %6.1f kbit/s (bodies %4.1f%%) %5.1f in view %6.1f us/player",
                      per, per * 8 * 32.5 / 1000, 100.0 * double(enter_bytes) / double(bytes),
                      double(in_view) / double(player_ticks), ns / 1000 / double(player_ticks));
        return line;
    }
};

struct Result {
    double ms = 0;     // median ms a room tick
    double instr = -1; // mean instructions a room tick, -1 where not counted
    long points = 0;   // live body points, mean over the measured ticks
    int snakes = 0;
};

Result run(int h, int b, long warm, long ticks, Extra& extra) {
    Bench bench(h, b);
    for (long i = 0; i < warm; ++i) { // not through roomTick: callgrind counts the measured ticks only
        bench.script();
        bench.room.step();
    }
    Instructions counter;
    std::vector<double> ms;
    long long instr = 0;
    long pts = 0, snakes = 0;
    for (long i = 0; i < ticks; ++i) {
        bench.script();
        const long long i0 = counter.read();
        const auto t0 = std::chrono::steady_clock::now();
        roomTick(bench);
        const auto t1 = std::chrono::steady_clock::now();
        const long long i1 = counter.read();
        instr += i1 - i0;
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        extra.afterStep(bench.room);
        pts += bench.points();
        snakes += long(bench.room.snakes().size());
    }
    std::sort(ms.begin(), ms.end());
    Result r;
    r.ms = ms[ms.size() / 2];
    r.instr = counter.ok() ? double(instr) / double(ticks) : -1;
    r.points = pts / ticks;
    r.snakes = int(snakes / ticks);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int h = 100, b = 100;
    long ticks = 325, warm = 325;
    bool loads = false, encode = false;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ticks" && i + 1 < argc)
            ticks = std::max(1L, std::atol(argv[++i]));
        else if (a == "--warm" && i + 1 < argc)
            warm = std::max(0L, std::atol(argv[++i]));
        else if (a == "--loads")
            loads = true;
        else if (a == "--encode")
            encode = true;
        else if (a == "--dense")
            g_dense = true;
        else if (a == "--food" && i + 1 < argc)
            g_food = std::max(0, std::atoi(argv[++i]));
        else if (!a.empty() && a[0] != '-')
            numbers.push_back(std::atoi(a.c_str()));
        else {
            std::fprintf(stderr,
                         "usage: room_bench [H B] [--ticks N] [--warm N] [--loads] [--encode] [--dense] "
                         "[--food N]\n");
            return 2;
        }
    }
    if (numbers.size() >= 2) h = std::max(0, numbers[0]), b = std::max(0, numbers[1]);
    Extra plain;

    std::printf("room alone: %ld room ticks (5 world ticks each) after %ld warm-up ticks\n", ticks, warm);
    if (!Instructions().ok())
        std::printf("  (no processor counters here: instructions with valgrind --tool=callgrind "
                    "--toggle-collect='*roomTick*', see bench/README.md)\n");
    std::printf("  %8s %8s %8s %12s %12s %16s %12s %12s\n", "players", "computer", "snakes", "body points",
                "ms a tick", "instr. a tick", "ns a point", "ns a snake");
    auto line = [&](int hh, int bb) {
        Encode enc;
        Extra& extra = encode ? enc : plain;
        const Result r = run(hh, bb, warm, ticks, extra);
        char instr[32] = "-";
        if (r.instr >= 0) std::snprintf(instr, sizeof instr, "%.0f", r.instr);
        std::printf("  %8d %8d %8d %12ld %12.3f %16s %12.1f %12.0f %s\n", hh, bb, r.snakes, r.points, r.ms,
                    instr, r.ms * 1e6 / double(std::max(1L, r.points)),
                    r.ms * 1e6 / double(std::max(1, r.snakes)), extra.report().c_str());
    };
    if (loads) {
        for (int n : {10, 20, 50, 100, 200, 500}) line(n / 2, n - n / 2);
    } else {
        line(h, b);
    }
    return 0;
}

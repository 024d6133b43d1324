// The room server (see server.h): rooms opened as players come, resume tokens, the GET
// endpoints, the drain.
#include "server/server.h"

#include "server/client.h"
#include "server/json.h"
#include "server/room_host.h"

#include "net/codec.h"
#include "net/rules.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unordered_map>

namespace srv {

namespace asio = boost::asio;

namespace {

// `window=N` of a query: the figures over the last N ticks (0, the default: all kept).
size_t windowOf(const std::string& query) {
    // The first match decides, and it counts only at the start of the query or right after an '&'.
    // With "mywindow=5" the character before the match is 'y', so the answer is 0, the same as for
    // a query without the key.
    const size_t at = query.find("window=");
    if (at == std::string::npos || (at > 0 && query[at - 1] != '&')) return 0;
    size_t n = 0;
    // Reads seven digits at most, so n stays at or below 9999999 and cannot overflow. Reading
    // stops at the first character that is not a digit: "window=120&x=1" gives 120, and "window="
    // gives 0.
    for (size_t i = at + 7; i < query.size() && i < at + 14 && query[i] >= '0' && query[i] <= '9'; ++i)
        n = n * 10 + size_t(query[i] - '0');
    return n;
}

// The token's raw bytes as a map key. The length is passed explicitly, so a zero byte inside the
// token does not cut the key short.
std::string tokenKey(const net::Token& t) {
    return std::string(reinterpret_cast<const char*>(t.data()), t.size());
}

// An all-zero token stands for "no token": place takes such a hello for a new player, and newToken
// never hands one out.
bool isZero(const net::Token& t) {
    for (uint8_t b : t)
        if (b) return false;
    return true;
}

// The computer snakes' names: the game's invented list, one name between backquotes.
std::vector<std::string> readNames(const std::string& path) {
    // A file that cannot be opened leaves the text empty and so returns no names. The constructor
    // relies on that to try its second path.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    std::vector<std::string> names;
    size_t start = 0;
    // The loop runs one step past the last character, so the piece after the final backquote is
    // taken too: "Ann`Bob" is cut into "Ann" and "Bob". Text between two quoted names is a piece
    // like the others, and is left out only if cleanName empties it.
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == '`') {
            std::string n = net::cleanName(all.substr(start, i - start));
            if (!n.empty()) names.push_back(std::move(n));
            start = i + 1;
        }
    }
    return names;
}

} // namespace

// The state behind Server, run on two io_contexts: socketIoc carries the listener, the signals and
// the housekeeping, roomIoc carries the rooms, so socket work does not take the rooms' threads.
// The housekeeping strand runs armHouse, onHouse, finish and startDrain one at a time. What other
// threads also touch, such as the room list and the token map, is guarded by m.
struct Server::Impl {
    explicit Impl(ServerOptions o)
        : opt(std::move(o)),
          gate(AddressGate::Settings{opt.limits.maxOpenPerAddress, opt.limits.newPerAddressSecond,
                                     opt.limits.newPerAddressBurst, 100000}),
          socketWork(asio::make_work_guard(socketIoc)), roomWork(asio::make_work_guard(roomIoc)),
          house(asio::make_strand(socketIoc)), signals(socketIoc) {}

    // Declared before the io_contexts, so they outlive every handler the contexts destroy.
    ServerOptions opt;
    AddressGate gate;
    TransportStats stats;
    std::shared_ptr<BestScores> best = std::make_shared<BestScores>(10);
    // The constructor puts `best` in here first, and openRoom gives the same object to each room,
    // so a sink added later is seen by rooms already open.
    std::shared_ptr<ScoreFanOut> scores = std::make_shared<ScoreFanOut>();
    asio::io_context socketIoc, roomIoc;
    // Declared after them, so they end first.
    asio::executor_work_guard<asio::io_context::executor_type> socketWork, roomWork;
    asio::steady_timer house; // the housekeeping, four times a second
    asio::signal_set signals;
    // Null until listen succeeds, hence the null checks wherever it is used.
    std::shared_ptr<Listener> listener;
    CountsHook counts;
    JsonHook healthHook;
    std::function<void(Json&, const std::string&)> leaderboardHook;
    std::function<bool(const std::string&)> admission;
    // Starting at -1, which no count can equal, makes the first housekeeping round report to the
    // counts hook even when both figures are 0. Only onHouse uses them, on its strand, so they
    // need no lock.
    int lastRooms = -1, lastPlayers = -1;
    uint32_t rules = 0;
    RoomConfig roomConfig;
    int64_t startNs = steadyNowNs();
    int64_t startUnixMs = unixMs();
    uint64_t seedCounter = 0;

    mutable std::mutex m; // the fields below
    std::vector<std::shared_ptr<RoomHost>> rooms;
    std::unordered_map<int, int64_t> emptySinceNs; // room id: when it was first seen held by nobody
    // Weak, so a token does not keep a closed room alive. An entry whose room is gone fails to
    // lock, and place then answers as for an unknown token.
    std::unordered_map<std::string, std::weak_ptr<RoomHost>> tokens;
    int nextRoomId = 1;
    std::atomic<bool> draining{false};
    int64_t drainEndNs = 0;
    bool closingAll = false;
    int64_t closedAllNs = 0;

    // Builds a room and adds it to the list. The caller must hold m, which guards nextRoomId,
    // seedCounter and rooms. A bots-only room gets capacity 0, and place, whose search does not
    // skip such rooms, relies on reserve refusing them.
    std::shared_ptr<RoomHost> openRoom(bool botsOnly) { // under m
        RoomOptions ro;
        ro.capacity = botsOnly ? 0 : opt.roomCapacity;
        ro.botsOnly = botsOnly;
        ro.config = roomConfig;
        // With a seed set, the rooms' seeds repeat from run to run as long as rooms open in the
        // same order: seed 7 gives 7000022 for the first room and 7000023 for the second. Without
        // one the clock is mixed in, and the counter changes with each room.
        ro.config.seed =
            opt.seed ? opt.seed * 1000003 + ++seedCounter : uint64_t(steadyNowNs()) ^ ++seedCounter;
        ro.limits = opt.limits;
        ro.rules = rules;
        RoomHost::Hooks hooks;
        hooks.scores = scores;
        // This takes m itself, and m is not recursive, so a room must not call the hook on a
        // thread that already holds m, as onHouse does while it asks the rooms for their state.
        // Erasing the token here keeps the map from growing with every player who has left.
        hooks.seatEnded = [this](const net::Token& t) {
            std::lock_guard<std::mutex> lock(m);
            tokens.erase(tokenKey(t));
        };
        // The first tick is due about a tick from now. Rooms sharing a thread would queue behind
        // each other if their deadlines fell together, so each room's grid is shifted by the
        // golden ratio's fraction of a tick times its number: the phases spread evenly however
        // many rooms there are.
        const int id = nextRoomId++;
        // Room 1 gets 0.618 of a tick, room 2 gets 0.236 (1.236 less the whole part) and room 3
        // gets 0.854. The result stays below 1, so a room's first tick is due less than two
        // periods from now.
        const double phase = std::fmod(double(id) * 0.6180339887498949, 1.0);
        const int64_t period = kTickNumNs / kTickDenNs;
        auto room = RoomHost::create(roomIoc, id, ro, std::move(hooks),
                                     steadyNowNs() + period + int64_t(phase * double(period)));
        rooms.push_back(room);
        return room;
    }

    // Fills the token four bytes at a time from the random device, so its size must be a multiple
    // of 4 or the last draw would write past the end. Each thread has a device of its own, because
    // one std::random_device may not be shared without a lock.
    net::Token newToken() {
        static thread_local std::random_device rd;
        net::Token t{};
        do {
            for (size_t i = 0; i < t.size(); i += 4) {
                const uint32_t v = rd();
                for (size_t k = 0; k < 4; ++k) t[i + k] = uint8_t(v >> (8 * k));
            }
        } while (isZero(t));
        return t;
    }

    // A single wait of 250 ms. onHouse arms the next one when its round is over, so rounds never
    // overlap, and a slow round delays the next instead of piling up.
    void armHouse() {
        house.expires_after(std::chrono::milliseconds(250));
        house.async_wait([this](boost::system::error_code ec) {
            if (!ec) onHouse();
        });
    }

    // One round of housekeeping: closes rooms left empty, moves a drain forward and reports
    // changed counts. Decisions that need the room list are made under m; stopping rooms, the
    // counts hook and the end come after the lock is released.
    void onHouse() {
        const int64_t now = steadyNowNs();
        std::vector<std::shared_ptr<RoomHost>> stopping;
        int held = 0, open = 0;
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(m);
            // Rooms nobody has held for a while close, above the ones kept open.
            int players = 0;
            // Despite its name, `players` counts rooms that take players, not people.
            for (auto& r : rooms)
                if (!r->botsOnly()) ++players;
            for (auto it = rooms.begin(); it != rooms.end();) {
                auto& r = *it;
                // A bots-only room never closes here. For the others, one holder is enough to
                // forget the empty time, so the wait starts over when the room empties again.
                if (r->botsOnly() || r->held() > 0) {
                    emptySinceNs.erase(r->id());
                    ++it;
                    continue;
                }
                // emplace leaves an existing entry alone, so e->second remains the time of the
                // first round that found the room empty.
                auto e = emptySinceNs.emplace(r->id(), now).first;
                // While not draining, minRooms rooms stay open however long they are empty: with
                // minRooms 2 and four rooms long empty, two close, since `players` falls from 4 to
                // 2. A drain lifts that floor but not the waiting time. closeIfEmpty is asked last
                // and has the final word: if it refuses, the room stays in the list.
                if ((players > opt.minRooms || draining) && now - e->second > opt.emptyRoomMs * kNsPerMs &&
                    r->closeIfEmpty()) {
                    stopping.push_back(r);
                    emptySinceNs.erase(e);
                    it = rooms.erase(it);
                    --players;
                    continue;
                }
                ++it;
            }
            for (auto& r : rooms) {
                held += r->held();
                if (!r->botsOnly()) ++open;
            }
            if (draining) {
                // Empty, or out of time: everyone still connected (watchers too) is told the
                // server is going away; once their sockets have ended, or after 2 s, the end.
                if (!closingAll && (held == 0 || now >= drainEndNs)) {
                    // Set once, so closeAll goes out a single time. The end is judged in the other
                    // branch, at the earliest one round later, which gives the close messages time
                    // to leave.
                    closingAll = true;
                    closedAllNs = now;
                    for (auto& r : rooms) r->closeAll(kCloseGoingAway);
                } else if (closingAll && (stats.sockets.load() == 0 || now - closedAllNs > 2000 * kNsPerMs)) {
                    finished = true;
                }
            }
        }
        // `stopping` still owns these rooms after their removal from the list. m is free by now,
        // so a seatEnded hook that comes out of stopping can take it.
        for (auto& r : stopping) r->stop();
        // Called only when a figure changed, and without m, so the hook may call roomLoads, which
        // locks it.
        if (counts && (open != lastRooms || held != lastPlayers)) {
            lastRooms = open;
            lastPlayers = held;
            counts(open, held);
        }
        // A finished round does not arm the timer again, because finish uses the same timer for
        // its last delay.
        if (finished) return finish();
        armHouse();
    }

    // The end: the rooms stop, every socket still open ends, and a moment later the threads.
    void finish() {
        std::vector<std::shared_ptr<RoomHost>> all;
        {
            std::lock_guard<std::mutex> lock(m);
            // Emptying the list under the lock lets the rooms be stopped outside it, and a late
            // call of roomLoads or healthJson simply sees no rooms.
            all.swap(rooms);
        }
        for (auto& r : all) r->stop();
        if (listener) listener->abortAll();
        signals.cancel();
        // stop() leaves queued handlers unrun, so the contexts run on for 200 ms to let the
        // aborted sockets and stopped rooms finish their work.
        house.expires_after(std::chrono::milliseconds(200));
        house.async_wait([this](boost::system::error_code) { stopThreads(); });
    }

    // Makes every run() return, which lets Server::run join its threads. Repeating it does no
    // harm, and that happens in a normal exit: once from finish and once from the destructor.
    void stopThreads() {
        socketWork.reset();
        roomWork.reset();
        socketIoc.stop();
        roomIoc.stop();
    }

    void startDrain() {
        // Only the first call gets through, so a second signal or drain call cannot push the
        // deadline back. onHouse runs on the same strand and therefore never sees the flag set
        // with drainEndNs still 0.
        if (draining.exchange(true)) return;
        {
            std::lock_guard<std::mutex> lock(m);
            drainEndNs = steadyNowNs() + opt.drainMs * kNsPerMs;
        }
        if (listener) listener->stop();
    }
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    Impl& s = *impl_;
    s.scores->add(s.best);
    s.rules = net::roomRulesHash();
    s.roomConfig.snakes = s.opt.roomSnakes;
    s.roomConfig.food = s.opt.roomFood;
    // Half as much again as the starting food, the half rounded down: 1000 gives 1500, 5 gives 7.
    s.roomConfig.food_max = s.opt.roomFood + s.opt.roomFood / 2;
    s.roomConfig.join_radius = s.opt.joinRadius;
    s.roomConfig.names = readNames(QS_BUILD_ASSET_DIR "/fake_names.txt");
    // The build directory's copy comes first; the source directory's is read only if the first
    // gave no names.
    if (s.roomConfig.names.empty()) s.roomConfig.names = readNames(QS_SOURCE_ASSET_DIR "/fake_names.txt");
}

// run must have returned before this: its threads use impl_, and they are joined only there.
Server::~Server() {
    impl_->stopThreads();
}

// To be called before run: ScoreFanOut has no lock, and rooms walk its list on their own strands.
void Server::addScoreSink(std::shared_ptr<ScoreSink> sink) {
    impl_->scores->add(std::move(sink));
}
void Server::setCountsHook(CountsHook hook) {
    impl_->counts = std::move(hook);
}
void Server::setLeaderboardHook(std::function<void(Json&, const std::string&)> hook) {
    impl_->leaderboardHook = std::move(hook);
}
void Server::setHealthHook(JsonHook hook) {
    impl_->healthHook = std::move(hook);
}
// Takes effect only if set before listen, which copies the function into the listener's hooks.
void Server::setAdmission(std::function<bool(const std::string&)> admit) {
    impl_->admission = std::move(admit);
}
bool Server::draining() const {
    return impl_->draining.load();
}
// Bots-only rooms do not enter into this, as they have no seats and place leaves them out of the
// maxRooms count.
int Server::maxPlayers() const {
    return impl_->opt.maxRooms * impl_->opt.roomCapacity;
}

std::vector<RoomLoad> Server::roomLoads() const {
    const Impl& s = *impl_;
    std::vector<RoomLoad> out;
    std::lock_guard<std::mutex> lock(s.m);
    for (auto& r : s.rooms)
        if (!r->botsOnly()) out.push_back({r->id(), r->held(), r->capacity()});
    return out;
}
uint32_t Server::rulesHash() const {
    return impl_->rules;
}
// 0 until listen has succeeded.
uint16_t Server::port() const {
    return impl_->listener ? impl_->listener->port() : 0;
}
std::string Server::address() const {
    return impl_->listener ? impl_->listener->address() : std::string();
}

// Starts the listener with hooks that hold `this`, so the Server must outlive it. Connections are
// handled only once run drives socketIoc, and the hooks set on the Server belong before this call.
bool Server::listen(std::string* error) {
    Impl& s = *impl_;
    TransportHooks hooks;
    hooks.open = [this](const std::shared_ptr<Peer>& peer) -> std::shared_ptr<PeerHandler> {
        return std::make_shared<Client>(peer, *this);
    };
    hooks.get = [this](const std::string& path, const std::string& query) {
        if (path == "/health") return HttpAnswer{200, "application/json", healthJson()};
        if (path == "/rooms") return HttpAnswer{200, "application/json", roomsJson(windowOf(query))};
        // The boards are public: the game's page, served from another origin, reads them.
        if (path == "/leaderboard") return HttpAnswer{200, "application/json", leaderboardJson(query), true};
        return HttpAnswer{404, "text/plain", "not found\n"};
    };
    if (s.admission) hooks.admit = s.admission;
    s.listener =
        Listener::start(s.socketIoc, s.opt.listen, s.opt.limits, std::move(hooks), s.gate, s.stats, error);
    return s.listener != nullptr;
}

void Server::drain() {
    // May be called from any thread and returns at once. The drain begins when the housekeeping
    // strand gets to it, so a call made before run waits until run starts.
    asio::post(impl_->house.get_executor(), [this] { impl_->startDrain(); });
}

// Blocks until a drain has ended. The rooms are opened before any thread starts, bots-only ones
// first: with one of those and minRooms 2, the bots get id 1 and the players' rooms ids 2 and 3.
int Server::run() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.m);
        for (int i = 0; i < s.opt.botRooms; ++i) s.openRoom(true);
        for (int i = 0; i < s.opt.minRooms; ++i) s.openRoom(false);
    }
    s.signals.add(SIGTERM);
    s.signals.add(SIGINT);
    // Waits for one signal only. The set stays registered afterwards, so a second SIGTERM during
    // the drain does not kill the process.
    s.signals.async_wait([this](boost::system::error_code ec, int) {
        if (!ec) asio::post(impl_->house.get_executor(), [this] { impl_->startDrain(); });
    });
    asio::post(s.house.get_executor(), [&s] { s.armHouse(); });
    std::vector<std::thread> threads;
    for (int i = 0; i < std::max(1, s.opt.roomThreads); ++i) threads.emplace_back([&s] { s.roomIoc.run(); });
    // Counts from 1 because the calling thread is itself a socket thread: socketThreads 4 starts
    // three more, and 0 or 1 starts none.
    for (int i = 1; i < std::max(1, s.opt.socketThreads); ++i)
        threads.emplace_back([&s] { s.socketIoc.run(); });
    s.socketIoc.run();
    for (auto& t : threads) t.join();
    return 0;
}

// Finds a room for a client's hello: the old room for a returning token, otherwise the first room
// with a free seat, otherwise a new one. Each path ends in reject, resume or join, and the last
// two run after m is released.
void Server::place(const std::shared_ptr<Client>& client, const net::Hello& hello) {
    Impl& s = *impl_;
    if (!isZero(hello.token)) { // a player coming back: also while the server drains
        std::shared_ptr<RoomHost> room;
        {
            std::lock_guard<std::mutex> lock(s.m);
            auto it = s.tokens.find(tokenKey(hello.token));
            if (it != s.tokens.end()) room = it->second.lock();
        }
        // Covers both a token never given out or already erased, and one whose room no longer
        // exists.
        if (!room) return client->reject(net::RejectReason::Resume);
        client->setRoom(room);
        room->resume(client, hello.token);
        return;
    }
    if (s.draining.load()) return client->reject(net::RejectReason::Closing);
    std::shared_ptr<RoomHost> room;
    net::Hello h = hello;
    {
        std::lock_guard<std::mutex> lock(s.m);
        for (auto& r : s.rooms)
            if (r->reserve()) {
                room = r;
                break;
            }
        if (!room) {
            int open = 0;
            for (auto& r : s.rooms)
                if (!r->botsOnly()) ++open;
            if (open >= s.opt.maxRooms) return client->reject(net::RejectReason::Full);
            // Searching, opening and reserving share one hold of m, so two clients arriving
            // together cannot both open the last allowed room, and onHouse cannot remove the
            // chosen room before its seat is reserved.
            room = s.openRoom(false);
            if (!room->reserve()) return client->reject(net::RejectReason::Full);
        }
        h.token = s.newToken(); // the snake's token, from here on the key of its resume
        // Stored before join, so a seat that ends at once finds its entry to erase; stored
        // afterwards, the entry could be left behind.
        s.tokens[tokenKey(h.token)] = room;
    }
    client->setRoom(room);
    room->join(client, h);
}

// ---- the GET endpoints ----

namespace {

void latenessJson(Json& j, const RoomFigures& f) {
    j.key("lateness_us").beginObject();
    j.key("p50").value(f.latenessP50Us).key("p99").value(f.latenessP99Us).key("max").value(f.latenessMaxUs);
    j.key("samples").value(uint64_t(f.samples));
    j.endObject();
}

} // namespace

std::string Server::healthJson() const {
    const Impl& s = *impl_;
    std::vector<std::shared_ptr<RoomHost>> rooms;
    {
        std::lock_guard<std::mutex> lock(s.m);
        // Copies the list so the figures can be gathered without m, keeping place and the
        // housekeeping from waiting on them. The shared pointers keep each room alive meanwhile,
        // even if it is closed.
        rooms = s.rooms;
    }
    int players = 0, seats = 0;
    double p99 = 0, worst = 0;
    uint64_t bytesOut = 0, skipped = 0, dropped = 0;
    for (auto& r : rooms) {
        const RoomFigures f = r->figures();
        players += f.players;
        seats += f.seats;
        // The highest of the rooms' own p99 values, not a p99 over all samples together: rooms at
        // 120 and 900 give 900, so one late room is not averaged away.
        p99 = std::max(p99, f.latenessP99Us);
        worst = std::max(worst, f.latenessMaxUs);
        bytesOut += f.bytesOut;
        skipped += f.skipped;
        dropped += f.dropped;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const TransportStats& t = s.stats;
    Json j;
    j.beginObject();
    j.key("ok").value(true).key("draining").value(s.draining.load());
    j.key("uptime_s").value(double(steadyNowNs() - s.startNs) / 1e9);
    j.key("rooms").value(uint64_t(rooms.size())).key("players").value(players).key("seats").value(seats);
    j.key("lateness_p99_us").value(p99).key("lateness_max_us").value(worst);
    j.key("bytes_out").value(bytesOut).key("skipped").value(skipped).key("dropped_ticks").value(dropped);
    // Seconds and microseconds joined into one figure: 2 s and 500 us give 2000500. The cast comes
    // before the multiplication so that it is done in 64 bits.
    j.key("cpu_user_us").value(int64_t(ru.ru_utime.tv_sec) * 1000000 + ru.ru_utime.tv_usec);
    j.key("cpu_sys_us").value(int64_t(ru.ru_stime.tv_sec) * 1000000 + ru.ru_stime.tv_usec);
    j.key("max_rss_kib").value(int64_t(ru.ru_maxrss));
    j.key("sockets").value(t.sockets.load()).key("accepted").value(t.accepted.load());
    j.key("refused_too_many")
        .value(t.refusedTooMany.load())
        .key("refused_too_fast")
        .value(t.refusedTooFast.load());
    j.key("refused_tls")
        .value(t.refusedTls.load())
        .key("refused_unadmitted")
        .value(t.refusedUnadmitted.load());
    j.key("http_requests").value(t.httpRequests.load()).key("bad_http").value(t.badHttp.load());
    j.key("closed_silent").value(t.closedSilent.load()).key("closed_flood").value(t.closedFlood.load());
    j.key("closed_stalled").value(t.closedStalled.load()).key("closed_too_big").value(t.closedTooBig.load());
    j.key("closed_other").value(t.closedOther.load());
    j.key("protocol").value(int(net::kProtocol)).key("rules").value(uint64_t(s.rules));
    // The hook adds its keys to the object still open here, and must close whatever it opens
    // itself.
    if (s.healthHook) s.healthHook(j);
    j.endObject();
    return j.text();
}

std::string Server::roomsJson(size_t window) const {
    const Impl& s = *impl_;
    std::vector<std::shared_ptr<RoomHost>> rooms;
    {
        std::lock_guard<std::mutex> lock(s.m);
        rooms = s.rooms;
    }
    Json j;
    j.beginObject().key("rooms").beginArray();
    for (auto& r : rooms) {
        const RoomFigures f = r->figures(window);
        j.beginObject();
        j.key("id").value(f.id).key("bots_only").value(f.botsOnly).key("capacity").value(f.capacity);
        j.key("players").value(f.players).key("seats").value(f.seats);
        j.key("snakes").value(f.snakes).key("computers").value(f.computers).key("tick").value(f.tick);
        latenessJson(j, f);
        j.key("busy_us")
            .beginObject()
            .key("p50")
            .value(f.busyP50Us)
            .key("p99")
            .value(f.busyP99Us)
            .endObject();
        j.key("behind").value(f.behind).key("dropped_ticks").value(f.dropped);
        j.key("packets").value(f.packets).key("skipped").value(f.skipped).key("bytes_out").value(f.bytesOut);
        j.key("cpu_us").value(f.cpuNs / 1000);
        j.endObject();
    }
    j.endArray().endObject();
    return j.text();
}

std::string Server::leaderboardJson(const std::string& query) const {
    const Impl& s = *impl_;
    std::vector<std::shared_ptr<RoomHost>> rooms;
    {
        std::lock_guard<std::mutex> lock(s.m);
        rooms = s.rooms;
    }
    // The live board: the best snakes now over every room that takes players.
    struct Line {
        std::string name;
        int32_t score;
        int room;
    };
    std::vector<Line> live;
    for (auto& r : rooms) {
        if (r->botsOnly()) continue;
        const RoomFigures f = r->figures();
        for (auto& e : f.top) live.push_back({e.first, e.second, f.id});
    }
    // Stable, so among equal scores the snake from the room listed first stays ahead and the board
    // does not shuffle between requests.
    std::stable_sort(live.begin(), live.end(),
                     [](const Line& a, const Line& b) { return a.score > b.score; });
    if (live.size() > 10) live.resize(10);
    Json j;
    j.beginObject().key("live").beginArray();
    for (auto& l : live)
        j.beginObject()
            .key("name")
            .value(l.name)
            .key("score")
            .value(l.score)
            .key("room")
            .value(l.room)
            .endObject();
    j.endArray().key("best").beginArray();
    for (auto& g : s.best->best())
        j.beginObject()
            .key("name")
            .value(g.name)
            .key("score")
            .value(g.score)
            .key("room")
            .value(g.roomId)
            .key("ended_unix_ms")
            .value(g.endedUnixMs)
            .endObject();
    // Read under a second lock, after the list, so a game that ends in between can be counted here
    // without being in "best".
    j.endArray().key("games").value(s.best->games());
    if (s.leaderboardHook) s.leaderboardHook(j, query);
    j.endObject();
    return j.text();
}

} // namespace srv

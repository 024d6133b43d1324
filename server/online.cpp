// The room server's outside services, wired in (see online.h).
#include "server/online.h"

#include "server/assignment.h"
#include "server/fleet.h"
#include "server/json.h"
#include "server/room_host.h"

#include "net/codec.h"
#include "server/room_directory.h"
#include "server/score_store.h"
#include "server/tls.h"

#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace srv {

namespace {

// Connects a room server to its outside services and keeps what they share in one Impl. Settings
// are completed from the environment, prepare() checks them, the constructor hangs hooks for
// tokens, scores, boards and health on the server, and listening() starts the fleet agent and the
// directory beat once the port is bound. A finished game goes through StoredScores to the
// ScoreStore, and its place comes back by callback for the leaderboard hook to read. The hooks
// hold the Impl by reference, so it has to outlive their calls.
std::string queryValue(const std::string& query, const std::string& key) {
    size_t at = 0;
    // With <= an empty tail still gets one pass: find() gives npos, end becomes size(), and at
    // then moves past it, which ends the loop.
    while (at <= query.size()) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string part = query.substr(at, end - at);
        // The = is part of the comparison, so the key "name" does not match "names=x". The first
        // match wins and is returned still encoded; a missing key and an empty value both give an
        // empty string.
        if (part.compare(0, key.size() + 1, key + "=") == 0) return part.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

// %XX and + of a query's value, as a browser's URLSearchParams writes them.
std::string percentDecoded(const std::string& s) {
    std::string out;
    // "a%20b+c" becomes "a b c", while a % without two hex digits after it, as in "50%" or "%zz",
    // is kept as it stands. The digits are checked first because stoi throws when it finds none.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) &&
                   std::isxdigit(uint8_t(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void logLine(const std::string& l) {
    std::fprintf(stderr, "%s\n", l.c_str());
    std::fflush(stderr);
}

// The score store as the rooms see it: a finished game is handed on and never waited for.
class StoredScores : public ScoreSink {
  public:
    StoredScores(ScoreStore& store, std::string serverId) : store_(store), serverId_(std::move(serverId)) {}
    void gameEnded(const FinishedGame& g) override {
        ScoreRecord r;
        r.name = g.name;
        r.score = g.score;
        r.serverId = serverId_;
        r.room = std::to_string(g.roomId);
        r.endedMs = g.endedUnixMs;
        // A tick lasts kTickNumNs / kTickDenNs nanoseconds. Multiplying by the ticks before
        // dividing keeps the fraction that a rounded tick length would lose over a long game.
        r.durationMs = int64_t(g.ticks * uint64_t(kTickNumNs) / uint64_t(kTickDenNs) / uint64_t(kNsPerMs));
        // The callback needs a name of its own: r is moved into the store, and g is only a
        // reference to the caller's game.
        const std::string name = g.name;
        store_.submit(std::move(r), [this, name](const Placement& p) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The size is checked before the insert, so the map holds 4097 names at most. Then all
            // are dropped, since a map ordered by name cannot tell which is oldest; those names
            // have no place until their next game is stored.
            if (places_.size() > 4096) places_.clear(); // a bounded memory of the last games' places
            places_[name] = p;
        });
    }
    // Copies the place out under the lock, as the store's callback may be replacing it. When the
    // name is unknown, p is left untouched.
    bool placeOf(const std::string& name, Placement& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = places_.find(name);
        if (it == places_.end()) return false;
        p = it->second;
        return true;
    }

  private:
    ScoreStore& store_;
    std::string serverId_;
    std::mutex mutex_;
    std::map<std::string, Placement> places_; // name: the place of its last finished game
};

void boardJson(Json& j, const char* key, const std::vector<BoardEntry>& board) {
    j.key(key).beginArray();
    for (const auto& e : board)
        j.beginObject().key("name").value(e.name).key("score").value(e.score).endObject();
    j.endArray();
}

} // namespace

void onlineFromEnvironment(OnlineOptions& o) {
    // Fills only a setting that is still empty, so the command line wins over the environment.
    auto env = [](const char* name, std::string& into) {
        if (into.empty())
            if (const char* v = std::getenv(name)) into = v;
    };
    env("QS_DATABASE_URL", o.database);
    env("QS_REDIS", o.redis);
    env("QS_SERVER_ID", o.serverId);
    if (o.serverId.empty()) {
        // The buffer is zeroed and its last byte kept from gethostname, so a name cut short still
        // ends in a null. The pid tells apart servers on one host.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        o.serverId = std::string(host) + "-" + std::to_string(::getpid());
    }
}

bool Online::prepare(const OnlineOptions& o, ServerOptions& so, std::string* error) {
    // An id left empty is filled by onlineFromEnvironment(), so that has to run before this check.
    if (!validAssignmentId(o.serverId)) {
        *error = "a server id is 1 to 64 of A-Z a-z 0-9 . _ - : (not \"" + o.serverId + "\")";
        return false;
    }
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        *error = "TLS needs both --tls-cert and --tls-key";
        return false;
    }
    if (!o.tlsCert.empty()) {
        so.listen.tls = serverTlsContext(o.tlsCert, o.tlsKey, *error);
        if (!so.listen.tls) return false;
    }
    if (!o.tokenSecretFile.empty()) {
        std::string e;
        // Only tests that the file gives a secret, so a bad one stops the start. The constructor
        // loads it again, and there QS_TOKEN_SECRET may stand in when no file is named.
        if (loadSecret(o.tokenSecretFile, nullptr, e).empty()) {
            *error = e;
            return false;
        }
    }
    return true;
}

// Lives on the heap at a fixed address, which is what lets the hooks and the service threads keep
// a reference to it.
struct Online::Impl {
    Server& server;
    OnlineOptions o;
    std::string secret; // the lobby's, when tokens are asked
    TicketLedger tickets;
    std::unique_ptr<ScoreStore> store;
    std::shared_ptr<StoredScores> sink;
    std::unique_ptr<DirectoryBeat> beat;
    std::unique_ptr<FleetAgent> fleet;
    // Written by the counts hook and read by the fleet agent's callback, hence atomic.
    std::atomic<int> rooms{0}, players{0};
    std::atomic<bool> bound{false};
    // Set in listening() before the beat's thread exists and only read after that, so it needs no
    // lock.
    std::string address; // as listed in the directory

    Impl(Server& s, OnlineOptions opt) : server(s), o(std::move(opt)) {}
};

Online::Online(Server& server, OnlineOptions o) : impl_(std::make_unique<Impl>(server, std::move(o))) {
    Impl& m = *impl_;
    std::string e;
    m.secret = loadSecret(m.o.tokenSecretFile, "QS_TOKEN_SECRET", e);
    if (!m.secret.empty()) {
        // The ledger is asked second because it needs the ticket and expiry that the check fills
        // in; a token that fails the check never reaches it.
        server.setAdmission([&m](const std::string& query) {
            Assignment a;
            const TokenCheck c =
                checkAssignment(queryValue(query, "token"), m.secret, m.o.serverId, unixMs(), &a);
            return c == TokenCheck::ok && m.tickets.firstUse(a.ticket, a.expiresMs, unixMs());
        });
    }
    if (!m.o.database.empty()) {
        ScoreStoreOptions so;
        so.conninfo = m.o.database;
        so.queueLimit = size_t(m.o.scoreQueue);
        so.log = logLine;
        m.store = std::make_unique<ScoreStore>(so);
        m.sink = std::make_shared<StoredScores>(*m.store, m.o.serverId);
        server.addScoreSink(m.sink);
        server.setLeaderboardHook([&m](Json& j, const std::string& query) {
            const Boards b = m.store->boards();
            boardJson(j, "today", b.today);
            boardJson(j, "all_time", b.allTime);
            j.key("boards_read_unix_ms").value(b.readMs);
            // ?name=NAME: where that name's last finished game here stands (1 the top).
            const std::string name = queryValue(query, "name");
            // The name is decoded after the query is split, so an encoded & cannot cut it, and
            // then cleaned as the room cleaned the seat's name, or the lookup would miss. An
            // unknown name simply leaves "place" out.
            Placement p;
            if (!name.empty() && m.sink->placeOf(net::cleanName(percentDecoded(name)), p))
                j.key("place")
                    .beginObject()
                    .key("today")
                    .value(p.today)
                    .key("all_time")
                    .value(p.allTime)
                    .endObject();
        });
    }
    // The parts are looked up on each call, not when the hook is set: the beat and the fleet agent
    // are made later, in listening(). A part that is off has no section in the answer.
    server.setHealthHook([&m](Json& j) {
        if (m.store) {
            const ScoreStore::Stats s = m.store->stats();
            j.key("scores").beginObject();
            j.key("connected")
                .value(s.connected)
                .key("submitted")
                .value(s.submitted)
                .key("written")
                .value(s.written);
            j.key("dropped_full").value(s.droppedFull).key("dropped_refused").value(s.droppedBad);
            j.key("queued").value(s.queued).key("outages").value(s.outages);
            j.endObject();
        }
        if (m.beat)
            j.key("directory")
                .beginObject()
                .key("beats")
                .value(m.beat->beats())
                .key("failures")
                .value(m.beat->failures())
                .endObject();
        if (m.fleet) j.key("fleet_failed_calls").value(m.fleet->failedCalls());
        j.key("server_id").value(m.o.serverId);
        j.key("tokens_asked").value(!m.secret.empty());
    });
    server.setCountsHook([&m](int rooms, int players) {
        m.rooms = rooms;
        m.players = players;
    });
}

void Online::listening() {
    Impl& m = *impl_;
    m.bound = true;
    m.address = m.o.publicAddress;
    // Uses the address and port as bound, so it can only be built after server.listen().
    if (m.address.empty())
        m.address = std::string(m.o.tlsCert.empty() ? "ws://" : "wss://") + m.server.address() + ":" +
                    std::to_string(m.server.port()) + "/play";
    // In a fleet, players reach the server at the node's address and the port the fleet gave it,
    // not at the pod's own: the directory lists those once the SDK has said them, and no address
    // before (the lobby sends no one to a server without one). A --public-address given by hand
    // still wins.
    auto advertised = [&m]() -> std::string {
        if (m.o.publicAddress.empty() && m.fleet) {
            const std::string a = m.fleet->publicAddress();
            return a.empty() ? std::string()
                             : std::string(m.o.tlsCert.empty() ? "ws://" : "wss://") + a + "/play";
        }
        return m.address;
    };
    // The fleet agent has to exist before the beat: the beat's thread starts in its constructor
    // and reads m.fleet through advertised().
    if (m.o.fleet) {
        m.fleet = std::make_unique<FleetAgent>(
            FleetSdk("127.0.0.1", FleetSdk::portFromEnvironment()),
            [&m] {
                FleetView v;
                v.listening = m.bound.load();
                v.draining = m.server.draining();
                v.players = m.players.load();
                v.rooms = m.rooms.load();
                return v;
            },
            2000, 200, logLine);
    }
    if (!m.o.redis.empty()) {
        // A beat each 1000 ms against a life of 3000 ms lets an entry survive a missed beat or
        // two. advertised is captured by copy because the beat goes on after listening() has
        // returned.
        m.beat = std::make_unique<DirectoryBeat>(
            m.o.redis,
            [&m, advertised] {
                ServerEntry e;
                e.id = m.o.serverId;
                e.address = advertised();
                e.draining = m.server.draining();
                // Rooms at 30/50 and 10/50 add up to 40 of 100. If maxPlayers() is 400 the
                // capacity listed is 400, so chooseServer() still picks this server when both open
                // rooms are full.
                for (const RoomLoad& r : m.server.roomLoads()) {
                    e.rooms.push_back({std::to_string(r.id), r.players, r.capacity});
                    e.players += r.players;
                    e.capacity += r.capacity;
                }
                // Rooms not yet open have places too: the server opens them as players come.
                e.capacity = std::max(e.capacity, m.server.maxPlayers());
                return e;
            },
            1000, 3000, logLine);
    }
}

// The beat goes first, and its end takes the entry out of the directory. The store is flushed
// last, with 1000 ms as the limit, so a database that is down cannot hold up the exit for long.
Online::~Online() {
    Impl& m = *impl_;
    m.beat.reset(); // it reads the fleet's address
    m.fleet.reset();
    if (m.store) m.store->flush(1000);
}

} // namespace srv

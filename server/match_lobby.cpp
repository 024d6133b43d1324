// The lobby (see match_lobby.h).
#include "server/match_lobby.h"

#include "server/assignment.h"

#include <openssl/rand.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace srv {

namespace {

// Answers match requests from a copy of the server directory held in memory, so a request does not
// wait for Redis. A background thread calls refresh() at intervals to replace the copy, and
// answer() picks a room from it, counts the player in and returns a signed, expiring assignment.
// mutex_ guards the copy, the stop flag and the outage flag, while linkMutex_ serialises use of
// the Redis link. If a reading fails, the last good list stays in use and /health reports 503.
std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

} // namespace

MatchLobby::MatchLobby(Options o) : o_(std::move(o)), link_(o_.redis, 500) {
    // Must be set before refresh(), which logs a failed first reading; calling an empty
    // std::function throws.
    if (!o_.log) o_.log = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
    refresh(); // the first reading before the first request
    thread_ = std::thread([this] { run(); });
}

MatchLobby::~MatchLobby() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that run() cannot miss it between testing the flag and going to
        // sleep. The join then waits for a refresh already under way.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

int64_t MatchLobby::now() const {
    if (o_.nowMs) return o_.nowMs();
    using namespace std::chrono;
    // Wall-clock time, not a steady clock, because the expiry made from it is sent out and must
    // mean the same on other machines.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The slow read goes into a local list without mutex_, so answers go on meanwhile. A line is
// logged only when the directory goes down or comes back, not on each failed try.
bool MatchLobby::refresh() {
    std::vector<ServerEntry> read;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(linkMutex_); // the link is one connection: one reader at a time
        RoomDirectory directory(link_);
        ok = directory.read(read);
    }
    std::string line;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ok) servers_ = std::move(read);
        if (ok && redisDown_) line = "lobby: the directory answers again";
        if (!ok && !redisDown_) line = "lobby: cannot read the directory (" + link_.lastError() + ")";
        redisDown_ = !ok;
    }
    if (!line.empty()) o_.log(line);
    return ok;
}

void MatchLobby::run() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks the signal for this thread alone, so a write to a Redis that hung up returns an error
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for returns the predicate's value: true means stop, false means the interval
            // passed and a new reading is due.
            if (wake_.wait_for(lock, std::chrono::milliseconds(o_.refreshMs), [&] { return stop_; })) return;
        }
        refresh();
    }
}

std::string MatchLobby::newTicket() {
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    // Twelve bytes give 24 hex digits after the prefix; a byte 0xa7 becomes "a7".
    static const char hex[] = "0123456789abcdef";
    std::string t = "t-";
    for (unsigned char b : bytes) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

LobbyAnswer MatchLobby::answer(const std::string& path, const std::string& query) {
    (void)query; // a name or a region would choose among servers; one pool for now
    if (path == "/health") {
        std::lock_guard<std::mutex> lock(mutex_);
        int players = 0, capacity = 0;
        for (const auto& s : servers_) {
            players += s.players;
            // A draining server still has players to count but offers no places.
            capacity += s.draining ? 0 : s.capacity;
        }
        return {redisDown_ ? 503 : 200, std::string("{\"ok\":") + (redisDown_ ? "false" : "true") +
                                            ",\"servers\":" + std::to_string(servers_.size()) +
                                            ",\"players\":" + std::to_string(players) +
                                            ",\"capacity\":" + std::to_string(capacity) + "}"};
    }
    if (path != "/match") return {404, "{\"error\":\"no such path\"}"};
    Assignment a;
    std::string connection;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string room;
        const ServerEntry* s = chooseServer(servers_, &room);
        if (!s) return {503, "{\"error\":\"no server has a place\"}"};
        // The fields are copied while the lock is held, because s points into servers_, which the
        // next refresh may replace.
        a.serverId = s->id;
        a.room = room;
        connection = s->address;
        // Counted at once, so that a burst of players between two readings spreads out.
        ServerEntry& taken = const_cast<ServerEntry&>(*s);
        // Changes only the copy in memory; the next successful refresh puts the directory's own
        // figures back.
        ++taken.players;
        for (RoomEntry& r : taken.rooms)
            if (r.id == room) ++r.players;
    }
    a.ticket = newTicket();
    a.expiresMs = now() + o_.tokenMs;
    const std::string token = signAssignment(a, o_.secret);
    if (token.empty()) return {500, "{\"error\":\"cannot sign\"}"};
    return {200, "{\"ticket\":{\"id\":" + jsonText(a.ticket) + "},\"assignment\":{\"connection\":" +
                     jsonText(connection) + ",\"server\":" + jsonText(a.serverId) +
                     ",\"room\":" + jsonText(a.room) + ",\"token\":" + jsonText(token) +
                     ",\"expiresMs\":" + std::to_string(a.expiresMs) + "}}"};
}

} // namespace srv

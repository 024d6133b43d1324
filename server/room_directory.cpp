// The room directory in Redis (see room_directory.h).
#include "server/room_directory.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pthread.h>

namespace srv {

namespace {

// Keeps the list of live servers in Redis and picks one for a new player. On the server's side a
// DirectoryBeat thread takes a snapshot each period and RoomDirectory writes it as one
// transaction; on the reader's side read() rebuilds the entries and chooseServer() selects among
// them. Both go through a RedisLink, which connects on first use and drops its connection when an
// exchange fails, so the next call connects afresh. A link has no lock of its own: one thread at a
// time may use it.
const char kServers[] = "qs:servers";
std::string serverKey(const std::string& id) {
    return "qs:server:" + id;
}

// Freeing a reply frees its nested elements too, so pointers into an array's elements last only as
// long as the Reply.
struct ReplyDeleter {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

// 1500 ms becomes 1 s and 500000 µs.
timeval timeoutOf(int ms) {
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

// Text without leading digits gives 0. A damaged capacity therefore reads as 0, and chooseServer()
// passes over that server as full.
int toInt(const std::string& s) {
    return int(std::strtol(s.c_str(), nullptr, 10));
}

} // namespace

RedisLink::RedisLink(std::string where, int timeoutMs) : where_(std::move(where)), timeoutMs_(timeoutMs) {}

RedisLink::~RedisLink() {
    if (ctx_) redisFree(ctx_);
}

// why is a string of its own, so a message taken from ctx_->errstr outlives the redisFree below.
void RedisLink::drop(const std::string& why) {
    error_ = why;
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
}

bool RedisLink::connect() {
    if (ctx_) return true;
    const timeval tv = timeoutOf(timeoutMs_);
    if (where_.rfind("unix:", 0) == 0) {
        ctx_ = redisConnectUnixWithTimeout(where_.substr(5).c_str(), tv);
    } else {
        // Splits at the last colon, so a host that has colons itself stays whole.
        const size_t colon = where_.rfind(':');
        if (colon == std::string::npos) {
            error_ = "a Redis address is unix:/path or host:port";
            return false;
        }
        ctx_ = redisConnectWithTimeout(where_.substr(0, colon).c_str(), toInt(where_.substr(colon + 1)), tv);
    }
    if (!ctx_ || ctx_->err) {
        drop(ctx_ ? ctx_->errstr : "cannot make a Redis context");
        return false;
    }
    // The timeout given at connect covers connecting only; this one bounds each later read and
    // write.
    redisSetTimeout(ctx_, tv);
    return true;
}

// Lengths go with the pointers, so values may hold spaces or null bytes. The command is only put
// in the output buffer here; redisGetReply sends it.
static void appendArgv(redisContext* ctx, const std::vector<std::string>& command) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : command) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    redisAppendCommandArgv(ctx, int(argv.size()), argv.data(), lens.data());
}

bool RedisLink::transaction(const std::vector<std::vector<std::string>>& commands) {
    if (!connect()) return false;
    appendArgv(ctx_, {"MULTI"});
    for (const auto& c : commands) appendArgv(ctx_, c);
    appendArgv(ctx_, {"EXEC"});
    bool ok = true;
    // One reply comes for MULTI, one for each command and one for EXEC: publish() sends 4 commands
    // and reads 6 replies, EXEC's at i = 5. Reading goes on after an error reply, or the next call
    // on this connection would take the leftovers as its own answers.
    for (size_t i = 0; i < commands.size() + 2; ++i) {
        void* raw = nullptr;
        if (redisGetReply(ctx_, &raw) != REDIS_OK) {
            drop(ctx_->errstr[0] ? ctx_->errstr : "Redis did not answer");
            return false;
        }
        Reply r(static_cast<redisReply*>(raw));
        if (r->type == REDIS_REPLY_ERROR) {
            error_ = r->str;
            ok = false;
        }
        if (i == commands.size() + 1 && r->type != REDIS_REPLY_ARRAY) ok = false; // EXEC aborted
    }
    return ok;
}

// On false, out is empty. A key that does not exist is no failure: HGETALL then answers with an
// empty list, which read() takes as an expired entry.
bool RedisLink::strings(const std::vector<std::string>& command, std::vector<std::string>& out) {
    out.clear();
    if (!connect()) return false;
    appendArgv(ctx_, command);
    void* raw = nullptr;
    if (redisGetReply(ctx_, &raw) != REDIS_OK) {
        drop(ctx_->errstr[0] ? ctx_->errstr : "Redis did not answer");
        return false;
    }
    Reply r(static_cast<redisReply*>(raw));
    if (r->type == REDIS_REPLY_ERROR) {
        // An error reply leaves the connection in step, so it is kept, unlike after a failed read.
        error_ = r->str;
        return false;
    }
    if (r->type != REDIS_REPLY_ARRAY) {
        error_ = "Redis answered with no list";
        return false;
    }
    for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        if (e->type == REDIS_REPLY_STRING || e->type == REDIS_REPLY_STATUS)
            out.emplace_back(e->str, e->len);
        else if (e->type == REDIS_REPLY_INTEGER)
            out.push_back(std::to_string(e->integer));
        else
            out.push_back("\x01nil");
    }
    return true;
}

bool RoomDirectory::publish(const ServerEntry& e) {
    const std::string key = serverKey(e.id);
    // DEL clears the old expiry along with the old fields, so PEXPIRE has to follow HSET. Being
    // one transaction, no reader sees the entry gone in between, and the SADD puts back an id that
    // a reader has tidied away.
    std::vector<std::string> hset = {"HSET",     key,
                                     "address",  e.address,
                                     "players",  std::to_string(e.players),
                                     "capacity", std::to_string(e.capacity),
                                     "draining", e.draining ? "1" : "0"};
    for (const RoomEntry& r : e.rooms) {
        // Room 2 with 3 of 50 places taken is the field "room:2" with the value "3/50", which
        // read() splits again.
        hset.push_back("room:" + r.id);
        hset.push_back(std::to_string(r.players) + "/" + std::to_string(r.capacity));
    }
    // The whole entry is written again each beat, so a room that closed leaves it.
    return link_.transaction(
        {{"DEL", key}, hset, {"PEXPIRE", key, std::to_string(ttlMs_)}, {"SADD", kServers, e.id}});
}

bool RoomDirectory::remove(const std::string& serverId) {
    return link_.transaction({{"DEL", serverKey(serverId)}, {"SREM", kServers, serverId}});
}

// Each server is read by its own command, so the result is not one instant's picture. After a
// false, out may hold the servers read so far and should not be used.
bool RoomDirectory::read(std::vector<ServerEntry>& out) {
    out.clear();
    std::vector<std::string> ids;
    if (!link_.strings({"SMEMBERS", kServers}, ids)) return false;
    // A Redis set has no order. Sorting makes chooseServer() settle ties the same way each time.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        std::vector<std::string> fields;
        if (!link_.strings({"HGETALL", serverKey(id)}, fields)) return false;
        if (fields.empty()) {
            // Its entry expired: the server stopped beating. Tidy the set for the next reader.
            link_.transaction({{"SREM", kServers, id}});
            continue;
        }
        ServerEntry e;
        e.id = id;
        for (size_t i = 0; i + 1 < fields.size(); i += 2) {
            const std::string& k = fields[i];
            const std::string& v = fields[i + 1];
            if (k == "address")
                e.address = v;
            else if (k == "players")
                e.players = toInt(v);
            else if (k == "capacity")
                e.capacity = toInt(v);
            else if (k == "draining")
                e.draining = v == "1";
            else if (k.rfind("room:", 0) == 0) {
                // Without a slash the whole value is the player count and the capacity is 0, so
                // the room is never picked.
                const size_t slash = v.find('/');
                RoomEntry r{k.substr(5), toInt(v.substr(0, slash)),
                            slash == std::string::npos ? 0 : toInt(v.substr(slash + 1))};
                e.rooms.push_back(r);
            }
        }
        std::sort(e.rooms.begin(), e.rooms.end(),
                  [](const RoomEntry& a, const RoomEntry& b) { return a.id < b.id; });
        out.push_back(std::move(e));
    }
    return true;
}

DirectoryBeat::DirectoryBeat(std::string redis, std::function<ServerEntry()> snapshot, int periodMs,
                             int ttlMs, std::function<void(const std::string&)> log)
    : redis_(std::move(redis)), snapshot_(std::move(snapshot)), periodMs_(periodMs), ttlMs_(ttlMs),
      log_(std::move(log)) {
    if (!log_) log_ = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
    // Started last, because run() uses the members set above at once.
    thread_ = std::thread([this] { run(); });
}

DirectoryBeat::~DirectoryBeat() {
    {
        // Setting stop_ under the mutex keeps the wake-up from falling between run()'s test of it
        // and its wait. The join then lasts until the entry's removal was tried.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DirectoryBeat::run() {
    // hiredis writes with plain send(): a Redis that went away would end the process with
    // SIGPIPE. Blocked on this thread, the write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // At most half a period, so 500 ms for a period of 1000, which keeps one slow exchange from
    // using up the time of the next beat.
    RedisLink link(redis_, std::min(periodMs_ / 2, 500));
    RoomDirectory directory(link, ttlMs_);
    bool down = false;
    // Remembers which entry to remove at the end; it stays empty if the thread is stopped before
    // its first beat.
    std::string id;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // True only when stopping; a timeout means a beat is due. The first deadline is now,
            // so the first beat goes out at once.
            if (wake_.wait_until(lock, next, [&] { return stop_; })) break;
        }
        // Counted from the last deadline, not from now, so the time a beat takes does not add up
        // as drift.
        next += std::chrono::milliseconds(periodMs_);
        const ServerEntry e = snapshot_();
        id = e.id;
        if (directory.publish(e)) {
            ++beats_;
            if (down) log_("directory: Redis is back; beating again");
            down = false;
        } else {
            ++failures_;
            if (!down)
                log_("directory: cannot beat (" + link.lastError() + "); the lobby will not see this server");
            down = true;
        }
        // A beat that fell far behind (a long Redis timeout) starts a fresh period.
        if (next < std::chrono::steady_clock::now()) next = std::chrono::steady_clock::now();
    }
    if (!id.empty()) directory.remove(id);
}

// With servers at 10/50, 40/50 and 50/50 the second is chosen; on a tie the first in the list
// stays. The result points into servers and is good only while that vector is unchanged.
const ServerEntry* chooseServer(const std::vector<ServerEntry>& servers, std::string* room) {
    const ServerEntry* best = nullptr;
    for (const ServerEntry& s : servers) {
        if (s.draining || s.players >= s.capacity || s.address.empty()) continue;
        if (!best || s.players > best->players) best = &s;
    }
    if (best && room) {
        room->clear();
        // Starts below zero so that an empty room can be chosen. If the listed rooms are all full,
        // *room stays empty though a server is returned: its capacity may count rooms not yet
        // open.
        int fullest = -1;
        for (const RoomEntry& r : best->rooms)
            if (r.players < r.capacity && r.players > fullest) {
                fullest = r.players;
                *room = r.id;
            }
    }
    return best;
}

} // namespace srv

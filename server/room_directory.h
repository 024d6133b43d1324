// The directory of rooms in Redis, which several room servers share with the lobby.
//
// Each server beats every second: its entry (address, players, capacity, rooms, draining) as a
// hash `qs:server:ID` that expires 3 s after the beat, and its id in the set `qs:servers`. A
// server that dies stops beating and its entry expires, so its rooms vanish from the directory
// within 3 s; a reader drops the ids whose entry has gone. A server that ends in order removes
// its entry at once. Redis is reached on a unix socket (`unix:/path`) or `host:port`, with
// timeouts, from the beat's own thread: a Redis that is down or slow never holds a room.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct redisContext;

namespace srv {

struct RoomEntry {
    std::string id;
    int players = 0;  // people playing (not computer snakes)
    int capacity = 0; // people it takes
};

struct ServerEntry {
    std::string id;        // unique among the servers of a directory
    std::string address;   // where clients connect: ws://host:port/play or wss://...
    int players = 0;       // people on the server, all rooms
    int capacity = 0;      // people it takes, all rooms
    bool draining = false; // takes no new players (ending)
    std::vector<RoomEntry> rooms;
};

// A connection to Redis with timeouts, connected again on the next call after a failure. Its
// writes raise SIGPIPE when Redis has gone: use it where SIGPIPE is ignored or blocked.
class RedisLink {
  public:
    // `where`: "unix:/path/to/redis.sock" or "host:port".
    explicit RedisLink(std::string where, int timeoutMs = 500);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // Runs the commands as one MULTI/EXEC transaction; false (and lastError) on any failure.
    bool transaction(const std::vector<std::vector<std::string>>& commands);
    // One command whose answer is an array of strings (or nil entries, given as "\x01nil").
    bool strings(const std::vector<std::string>& command, std::vector<std::string>& out);
    const std::string& lastError() const { return error_; }
    bool connected() const { return ctx_ != nullptr; }

  private:
    bool connect();
    void drop(const std::string& why);
    std::string where_;
    int timeoutMs_;
    redisContext* ctx_ = nullptr;
    std::string error_;
};

// Writes and removes a server's entry, and reads the directory.
class RoomDirectory {
  public:
    explicit RoomDirectory(RedisLink& link, int ttlMs = 3000) : link_(link), ttlMs_(ttlMs) {}
    bool publish(const ServerEntry& e);
    bool remove(const std::string& serverId);
    // Every live server (their entries not yet expired), ids sorted; false when Redis failed.
    bool read(std::vector<ServerEntry>& out);

  private:
    RedisLink& link_;
    int ttlMs_;
};

// A server's heartbeat: a thread that publishes `snapshot()` every `periodMs` and removes the
// entry when it ends. Failures are counted and logged once an outage.
class DirectoryBeat {
  public:
    DirectoryBeat(std::string redis, std::function<ServerEntry()> snapshot, int periodMs = 1000,
                  int ttlMs = 3000, std::function<void(const std::string&)> log = {});
    ~DirectoryBeat(); // removes the entry
    DirectoryBeat(const DirectoryBeat&) = delete;
    DirectoryBeat& operator=(const DirectoryBeat&) = delete;

    uint64_t beats() const { return beats_.load(); }       // published
    uint64_t failures() const { return failures_.load(); } // not published (Redis down or slow)

  private:
    void run();
    std::string redis_;
    std::function<ServerEntry()> snapshot_;
    int periodMs_, ttlMs_;
    std::function<void(const std::string&)> log_;
    std::atomic<uint64_t> beats_{0}, failures_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// The server a new player goes to: the fullest one that is not full and not draining (so rooms
// fill before new ones open), and in it the fullest room with a place; null when none has one.
const ServerEntry* chooseServer(const std::vector<ServerEntry>& servers, std::string* room);

} // namespace srv

// The lobby's answer to "which room": the directory of rooms (Redis) read every 250 ms on a
// thread of its own, and for each request a ticket, the server and room it is assigned to, and
// a token signed for that server that expires in 30 s.
//
// GET /match (an optional ?name=) answers, when a server has a place:
//   {"ticket":{"id":"t-..."},
//    "assignment":{"connection":"ws://127.0.0.1:PORT/play","server":"s1","room":"r2",
//                  "token":"...","expiresMs":1767312000000}}
// and 503 {"error":"no server has a place"} when none has. The client opens the connection
// with ?token=TOKEN after it. The shape is a matchmaker's ticket and assignment: a real one can
// take the lobby's place by filling the same fields and signing the same token.
// GET /health answers {"ok":true,"servers":N,"players":N,"capacity":N}.
#pragma once

#include "server/room_directory.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srv {

struct LobbyAnswer {
    int status = 200;
    std::string body; // JSON
};

class MatchLobby {
  public:
    struct Options {
        std::string redis;                           // unix:/path or host:port
        std::string secret;                          // shared with the room servers
        int64_t tokenMs = 30000;                     // how long a token is good for
        int refreshMs = 250;                         // how often the directory is read
        std::function<int64_t()> nowMs;              // wall clock; default the system's
        std::function<void(const std::string&)> log; // default stderr
    };
    explicit MatchLobby(Options o);
    ~MatchLobby();
    MatchLobby(const MatchLobby&) = delete;
    MatchLobby& operator=(const MatchLobby&) = delete;

    // The answer to a GET of `path` with `query` (after '?'). Thread-safe, never waits for Redis.
    LobbyAnswer answer(const std::string& path, const std::string& query);
    // Reads the directory now (tests; the thread does it on its own).
    bool refresh();

  private:
    void run();
    std::string newTicket();
    int64_t now() const;
    Options o_;
    std::mutex linkMutex_; // held while link_ is in use
    RedisLink link_;
    std::mutex mutex_;
    std::vector<ServerEntry> servers_; // the last reading, with the places given out since
    bool redisDown_ = false;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace srv

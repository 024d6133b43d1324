// What a room server needs past its own process, wired into it: scores in PostgreSQL (and the
// stored boards on GET /leaderboard), the directory of rooms in Redis, the lobby's tokens
// checked at the WebSocket upgrade, the fleet's local SDK, and TLS. Each part is off unless
// its setting is given; a part whose service is down never holds a room (each runs on a
// thread of its own and only counts and logs what it could not do).
#pragma once

#include "server/server.h"

#include <memory>
#include <string>

namespace srv {

struct OnlineOptions {
    std::string serverId;        // the server's name in the directory and in tokens (default host-pid)
    std::string publicAddress;   // what the directory lists (default ws[s]://ADDR:PORT/play as bound)
    std::string database;        // libpq connection string or URI; empty: no score store
    std::string redis;           // unix:/path or host:port; empty: no directory
    std::string tokenSecretFile; // the lobby's secret (else QS_TOKEN_SECRET); none: no token asked
    bool fleet = false;          // talk to the fleet's local SDK (AGONES_SDK_HTTP_PORT)
    std::string tlsCert, tlsKey; // PEM files: wss instead of ws
    int scoreQueue = 4096;       // finished games waiting for the database at most
};

// Settings from the environment where the command line gave none: QS_DATABASE_URL, QS_REDIS,
// QS_SERVER_ID.
void onlineFromEnvironment(OnlineOptions& o);

class Online {
  public:
    // Checks what can be checked before the server exists (the TLS files, the secret) and puts
    // the TLS context into `so`. False with `error` said.
    static bool prepare(const OnlineOptions& o, ServerOptions& so, std::string* error);

    // Hooks the parts into `server`; call before server.listen().
    Online(Server& server, OnlineOptions o);
    ~Online(); // the last scores written (a second at most), the directory entry removed
    Online(const Online&) = delete;
    Online& operator=(const Online&) = delete;

    // After server.listen(): the beat and the fleet's lifecycle start.
    void listening();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace srv

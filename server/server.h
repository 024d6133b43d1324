// The room server: the listener, the rooms (opened as players come, each on its own strand),
// the resume tokens, the GET endpoints' figures, and the drain on SIGTERM.
//
// Two thread pools: the sockets' and the rooms'. A storm of messages or connections keeps the
// socket threads busy but never delays a room's tick, which runs on threads of its own.
#pragma once

#include "server/limits.h"
#include "server/lobby.h"
#include "server/scores.h"
#include "server/transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace srv {

struct ServerOptions {
    ListenOptions listen;
    Limits limits;
    int socketThreads = 2;       // threads serving the sockets
    int roomThreads = 1;         // threads stepping the rooms
    int roomCapacity = 50;       // players a room takes
    int roomSnakes = 100;        // snakes a room is filled to with computer snakes
    int roomFood = 25000;        // pellets kept over a room's arena (the offline game's density)
    double joinRadius = 0.8;     // players join within this part of the arena's radius of its centre
    int botRooms = 0;            // rooms of computer snakes alone, taking no players (a reference)
    int minRooms = 1;            // rooms kept open with nobody in them
    int maxRooms = 64;           // rooms at most; then a hello is refused as full
    int64_t emptyRoomMs = 60000; // a room nobody has held for this long is closed (above minRooms)
    int64_t drainMs = 120000;    // after SIGTERM: rooms run until empty or this long, then the end
    uint64_t seed = 0;           // rooms' seeds come from it (0: from the clock)
};

// Counts a fleet manager wants as they change: rooms open and players held.
using CountsHook = std::function<void(int rooms, int players)>;

class Json;
// More members of a GET endpoint's object, written by a store the server does not know.
using JsonHook = std::function<void(Json&)>;

// A room as the directory of rooms lists it.
struct RoomLoad {
    int id = 0;
    int players = 0;  // seats held and places reserved
    int capacity = 0; // players it takes
};

class Server : public Lobby {
  public:
    explicit Server(ServerOptions options);
    ~Server() override;

    // Binds the listener; false with `*error` set when it cannot.
    bool listen(std::string* error);
    uint16_t port() const;
    std::string address() const;

    // Runs until the drain has ended (SIGTERM or SIGINT, or drain()); returns the exit status.
    int run();
    // Takes no more players; rooms run until empty or drainMs, then run() returns. Thread-safe.
    void drain();

    // Seams for the stores and the fleet: set before run().
    void addScoreSink(std::shared_ptr<ScoreSink> sink);
    void setCountsHook(CountsHook hook);
    // GET /leaderboard: the stored boards, and where the game of ?name= stands on them.
    void setLeaderboardHook(std::function<void(Json&, const std::string& query)> hook);
    void setHealthHook(JsonHook hook); // GET /health: the stores' figures
    // Checks the query of a WebSocket upgrade at /play (the lobby's token); a false refuses it
    // with 403 before any WebSocket exists. Unset: every upgrade is let in.
    void setAdmission(std::function<bool(const std::string& query)> admit);

    std::vector<RoomLoad> roomLoads() const; // the rooms that take players. Thread-safe.
    bool draining() const;
    int maxPlayers() const; // players all the rooms it may open take

    // The GET endpoints' bodies (JSON).
    std::string healthJson() const;
    std::string roomsJson(size_t window = 0) const; // lateness over the last `window` ticks (0: all kept)
    std::string leaderboardJson(const std::string& query = std::string()) const;

    // Lobby
    void place(const std::shared_ptr<Client>& client, const net::Hello& hello) override;
    uint32_t rulesHash() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace srv

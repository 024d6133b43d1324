// One room of the server on a strand of its own: the room's step at 32.5 Hz in whole world ticks
// (tick k is due at t0 + k * 400,000,000 / 13 ns, so deadlines never drift), the seats of its
// players, and the one packet a tick each of them is sent.
#pragma once

#include "server/limits.h"
#include "server/scores.h"
#include "world/room.h"

#include "net/protocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace srv {

class Client;

constexpr int64_t kTickNumNs = 400000000; // a room tick is kTickNumNs / kTickDenNs ns: 1 / 32.5 s
constexpr int64_t kTickDenNs = 13;
inline int64_t tickDeadlineNs(int64_t t0, int64_t k) {
    return t0 + k * kTickNumNs / kTickDenNs;
}

struct RoomOptions {
    int capacity = 50;     // players the room takes (computer snakes fill the rest)
    bool botsOnly = false; // takes no players: computer snakes alone (a reference room)
    RoomConfig config;     // the room's rules: snakes to fill to, food, seed
    Limits limits;         // resume time
    int maxCatchUp = 4;    // ticks stepped at once when the room fell behind, at most
    uint32_t rules = 0;    // the rules hash a WELCOME names
};

// The figures of one room, copied out for /rooms and /health. Lateness is how long after its
// deadline a tick began, over the last kWindow ticks.
struct RoomFigures {
    static constexpr size_t kWindow = 2048; // about 63 s of ticks
    int id = 0;
    bool botsOnly = false;
    int capacity = 0;
    int players = 0;   // connected players
    int seats = 0;     // players' snakes held: connected, or waiting for their resume
    int snakes = 0;    // living snakes in the room
    int computers = 0; // of them steered by the computer's own choice
    uint64_t tick = 0; // room ticks stepped
    double latenessP50Us = 0, latenessP99Us = 0, latenessMaxUs = 0;
    double busyP50Us = 0, busyP99Us = 0; // a tick's own work: steps, packets, sends
    size_t samples = 0;                  // ticks the figures above are over
    uint64_t behind = 0;                 // ticks that began more than a tick late (stepped twice to catch up)
    uint64_t dropped = 0;                // ticks given up: the room was more than maxCatchUp ticks behind
    uint64_t packets = 0;                // packets handed to sockets
    uint64_t skipped = 0;                // packets not sent: the client's last write had not finished
    uint64_t bytesOut = 0;               // bytes written to the room's players' sockets (frames included)
    uint64_t cpuNs = 0;                  // the room's thread CPU time in its ticks
    std::vector<std::pair<std::string, int32_t>> top; // the room's top list: name, score
};

class RoomHost {
  public:
    struct Hooks {
        std::shared_ptr<ScoreSink> scores;                // finished games
        std::function<void(const net::Token&)> seatEnded; // a resume token is no longer good
    };

    // A room on `ioc`, its first tick due at t0Ns (steady clock).
    static std::shared_ptr<RoomHost> create(boost::asio::io_context& ioc, int id, const RoomOptions& options,
                                            Hooks hooks, int64_t t0Ns);
    virtual ~RoomHost() = default;

    int id() const { return id_; }
    bool botsOnly() const { return botsOnly_; }

    // A place for one more player, held until join() takes it or release() gives it back.
    // False when the room is full, takes no players or is closed. Thread-safe.
    bool reserve();
    void release();
    // Places held or taken. Thread-safe.
    int held() const { return held_.load(std::memory_order_acquire); }
    int capacity() const { return capacity_; }
    uint32_t tickNow() const { return tick_.load(std::memory_order_relaxed); } // thread-safe
    // Closes the room to new players when it holds none (a room about to be stopped); false when
    // it holds some. Thread-safe.
    bool closeIfEmpty();

    // A new player with its checked hello, on a place reserve() gave.
    virtual void join(std::shared_ptr<Client> client, const net::Hello& hello) = 0;
    // A player back with its resume token: its snake, or REJECT reason Resume.
    virtual void resume(std::shared_ptr<Client> client, const net::Token& token) = 0;
    // The player's socket has ended: the computer steers its snake until it resumes.
    virtual void gone(std::shared_ptr<Client> client) = 0;
    // Closes every player's socket with `code` (the server's end).
    virtual void closeAll(uint16_t code) = 0;
    // The tick stops; the room takes nothing more.
    virtual void stop() = 0;
    // The figures, lateness and busy times over the last `window` ticks (0: all kept).
    virtual RoomFigures figures(size_t window = 0) const = 0;

  protected:
    RoomHost(int id, int capacity, bool botsOnly) : id_(id), capacity_(capacity), botsOnly_(botsOnly) {}
    const int id_;
    const int capacity_;
    const bool botsOnly_;
    std::atomic<int> held_{0};        // seats held and places reserved
    std::atomic<bool> closed_{false}; // takes no more players
    std::atomic<uint32_t> tick_{0};   // room ticks stepped, for answers off the room's strand
};

} // namespace srv

// The score store: every finished online game goes to PostgreSQL, and the two boards (today's
// best and the best of all time, one entry a player) come back from it.
//
// A room hands a finished game to `submit`, which only puts it on a bounded queue and never
// waits for the database; one thread of the store's own connects, applies the schema's missing
// steps, writes the queue in order and reads the boards every few seconds. A database that is
// down or slow only fills the queue: a game that finds it full is dropped, counted and told in
// the log (once an outage, not once a game), and the games still queued are written when the
// database is back. Every statement takes its values as parameters, never as SQL text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srv {

struct ScoreRecord {
    std::string name;       // the player's name, as the room checked it
    int32_t score = 0;      // the snake's length at its death, from the room's state
    std::string serverId;   // which server ran the room
    std::string room;       // which room
    int64_t endedMs = 0;    // wall clock of the death, ms since 1970 (UTC)
    int64_t durationMs = 0; // from the snake's birth to its death
};

// Where a finished game's score stands: 1 is the top; 0 when the database could not say.
struct Placement {
    int64_t allTime = 0; // among every player's best of all time (the others', and this game)
    int64_t today = 0;   // among every player's best of the game's day (UTC)
};

struct BoardEntry {
    std::string name;
    int32_t score = 0;
};

struct Boards {
    std::vector<BoardEntry> today;   // best first, one entry a player
    std::vector<BoardEntry> allTime; // best first, one entry a player
    int64_t readMs = 0;              // wall clock of the reading, ms; 0: never read
};

struct ScoreStoreOptions {
    std::string conninfo;          // libpq connection string or URI; empty: libpq's PG* variables
    size_t queueLimit = 4096;      // games waiting at most; more are dropped
    int boardSize = 10;            // entries of each board
    int boardRefreshMs = 5000;     // how often the boards are read
    int connectTimeoutS = 3;       // a connection attempt gives up after this
    int statementTimeoutMs = 5000; // a statement the database takes longer over is cancelled
    std::function<void(const std::string&)> log; // one line, no newline; default: stderr
    std::function<int64_t()> nowMs;              // the wall clock; default: the system's
};

class ScoreStore {
  public:
    struct Stats {
        uint64_t submitted = 0;   // games handed to submit
        uint64_t written = 0;     // games the database has
        uint64_t droppedFull = 0; // games that found the queue full
        uint64_t droppedBad = 0;  // games the database refused (not for being down)
        uint64_t queued = 0;      // games waiting now
        uint64_t outages = 0;     // times the database went away (or was not there at start)
        bool connected = false;   // the writer holds a working connection
    };

    explicit ScoreStore(ScoreStoreOptions options);
    ~ScoreStore(); // writes what is queued while the database answers, for a second at most
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Queues a finished game; false (and counted) when the queue is full. Never blocks on the
    // database. `placed`, when given, is called on the store's thread once the game is written
    // and the boards have been read again with it (within a second or so).
    bool submit(ScoreRecord game, std::function<void(const Placement&)> placed = {});

    Boards boards() const; // the last reading, a copy
    Stats stats() const;

    // Waits until the queue is empty and written and every place told (or the time is up); for
    // tests and shutdown.
    bool flush(int timeoutMs);

  private:
    struct Job {
        ScoreRecord game;
        std::function<void(const Placement&)> placed;
    };
    void run();
    void log(const std::string& line) const;
    int64_t now() const;

    ScoreStoreOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;    // a job arrived, or stop
    std::condition_variable drained_; // the queue went empty
    std::deque<Job> queue_;
    bool busy_ = false;   // the writer holds a job taken from the queue
    bool untold_ = false; // written games wait for the boards' reading to be told their places
    bool stop_ = false;
    Boards boards_;
    Stats stats_;
    bool full_reported_ = false; // "queue full" was logged for this run of drops
    std::thread thread_;
};

} // namespace srv

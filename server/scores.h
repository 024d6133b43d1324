// Where a finished game's score goes. The server keeps the best ones in memory for
// GET /leaderboard; a store of its own (a database, say) takes them through this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace srv {

struct FinishedGame {
    std::string name;        // the player's name as the server kept it
    int32_t score = 0;       // the final score, from the room's own state
    int32_t skin = 0;        // the skin it played
    std::string killer;      // the name of the snake it hit; empty for the arena's edge
    int roomId = 0;          // the room it played in
    uint64_t ticks = 0;      // room ticks it lived
    int64_t endedUnixMs = 0; // wall clock at its death, ms since 1970
};

// Takes finished games. Called on a room's strand, once a death: must not block (a slow store
// queues and drops, it never holds the room's tick).
class ScoreSink {
  public:
    virtual ~ScoreSink() = default;
    virtual void gameEnded(const FinishedGame& game) = 0;
};

// The best finished games since the server started, best first. Thread-safe.
class BestScores : public ScoreSink {
  public:
    explicit BestScores(size_t keep = 10) : keep_(keep) {}
    void gameEnded(const FinishedGame& game) override;
    std::vector<FinishedGame> best() const;
    uint64_t games() const;

  private:
    size_t keep_;
    mutable std::mutex m_;
    std::vector<FinishedGame> best_;
    uint64_t games_ = 0;
};

// Hands every finished game to each sink in turn.
class ScoreFanOut : public ScoreSink {
  public:
    void add(std::shared_ptr<ScoreSink> s) { sinks_.push_back(std::move(s)); }
    void gameEnded(const FinishedGame& game) override {
        for (auto& s : sinks_) s->gameEnded(game);
    }

  private:
    std::vector<std::shared_ptr<ScoreSink>> sinks_;
};

} // namespace srv

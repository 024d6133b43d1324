// The stored score boards as a client reads them from a room server's GET /leaderboard: today's
// best and the best of all time (a player once each, best first), and with ?name= where that
// name's last finished game stands on both. The answer comes from outside, so it is read with
// bounds: its size, the rows kept, names cut to what the game's font draws; anything that is not
// such an answer reads as no boards at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {

constexpr size_t kBoardAnswerBytes = 64 * 1024; // a longer answer is not read
constexpr size_t kBoardRows = 10;               // rows kept of each board
constexpr size_t kBoardNameChars = 16;          // characters of a name kept for drawing

struct BoardRow {
    std::string name; // printable ASCII only, at most kBoardNameChars; "" for a player with none
    int32_t score = 0;
    bool operator==(const BoardRow& o) const { return name == o.name && score == o.score; }
};

struct StoredBoards {
    std::vector<BoardRow> today;   // best first
    std::vector<BoardRow> allTime; // best first
    int64_t placeToday = 0;        // the asked name's place, 1 the top; 0: not known
    int64_t placeAllTime = 0;
    bool empty() const { return today.empty() && allTime.empty(); }
    bool operator==(const StoredBoards& o) const {
        return today == o.today && allTime == o.allTime && placeToday == o.placeToday &&
               placeAllTime == o.placeAllTime;
    }
    bool operator!=(const StoredBoards& o) const { return !(*this == o); }
};

// Reads an answer of GET /leaderboard. False (and `out` emptied) when it is too long, not JSON,
// or has neither board; a board missing or broken reads as empty, a bad row is left out.
bool parseBoards(std::string_view body, StoredBoards& out);

// A name as the boards draw it: the characters from space to tilde, cut to kBoardNameChars.
std::string boardName(std::string_view name);

// The HTTP address of the boards of the server whose WebSocket is at `wsUrl` (ws:// gives
// http://, wss:// https://), with ?name= when `name` is not empty; "" for an address that is
// not a WebSocket's.
std::string boardsUrl(const std::string& wsUrl, const std::string& name = std::string());

} // namespace net

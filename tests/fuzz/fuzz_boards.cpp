// Fuzzes the reading of the stored boards' answer (a game server's GET /leaderboard, outside
// input). Whatever the bytes, parseBoards returns; what it keeps is within its bounds (rows, the
// characters and length of names, scores and places that are never negative), a refused answer
// leaves nothing, and reading the same bytes twice gives the same boards.
#include "net/boards.h"
#include "net/json_reader.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void checkBoard(const std::vector<net::BoardRow>& board) {
    if (board.size() > net::kBoardRows) fail("more rows than kept");
    for (const net::BoardRow& r : board) {
        if (r.score < 0) fail("a negative score");
        if (r.name.size() > net::kBoardNameChars) fail("a name past its length");
        for (char c : r.name)
            if (c < ' ' || c > '~') fail("a character the font does not draw");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    net::StoredBoards b;
    const bool read = net::parseBoards(text, b);
    if (!read && (!b.empty() || b.placeToday || b.placeAllTime)) fail("a refused answer left boards behind");
    if (read && size > net::kBoardAnswerBytes) fail("an answer past its size was read");
    checkBoard(b.today);
    checkBoard(b.allTime);
    if (b.placeToday < 0 || b.placeAllTime < 0) fail("a negative place");
    net::StoredBoards again;
    if (net::parseBoards(text, again) != read || again != b) fail("the same bytes read differently");
    // The reader alone, with small limits: it returns, and a refusal leaves Null.
    net::JsonLimits tight;
    tight.maxDepth = 3;
    tight.maxValues = 50;
    tight.maxString = 16;
    net::JsonValue v;
    if (!net::parseJson(text, v, tight) && v.kind != net::JsonValue::Kind::Null)
        fail("a refusal left a value");
    return 0;
}

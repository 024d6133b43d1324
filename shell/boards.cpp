// The stored boards of the game server, fetched over HTTP (GET /leaderboard) while the menu
// shows: once at the start, then rarely; after an online game's death, its place on them, asked
// again for a few seconds until the server has written the game. An answer that is late, broken
// or absent shows nothing new; what is drawn changes only when the boards do, so an idle menu
// still draws no frames.
//
// HTTP, not a message on the game's WebSocket: the menu reads the boards without taking a seat
// in a room (a socket there is a player), the answer is the one any page or tool reads, and a
// server behind a lobby serves it all the same.
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"

#include "net/boards.h"

namespace {

constexpr int kTimeoutMs = 4000;       // a fetch gives up after this
constexpr double kPlaceRetryMs = 1500; // between asks for a game's place
constexpr int kPlaceTries = 6;         // asks for it at most
constexpr double kFirstPlaceMs = 1000; // after the death: the server writes the game meanwhile

} // namespace

void MyVonkPutta::stepBoards() {
    if (!onlineConfigured() || !built_game) return; // no server: nothing made, nothing drawn
    plat::HttpClient* http = platform->http();
    if (!http) return;

    // An online game's death: its place is asked for, and the last game's place goes.
    const bool dead = online && online->state() == OnlineGame::State::Dead;
    if (dead && !boards_death_seen) {
        boards_death_seen = true;
        boards_place_name = online->connection().welcome().name;
        boards_place_tries = boards_place_name.empty() ? 0 : kPlaceTries;
        boards_next_ms = ctm + kFirstPlaceMs;
        boards_request.reset(); // a menu fetch under way would not have the place
    }
    if (!dead) boards_death_seen = false;
    if (playing && !dead) {
        boards_place_tries = 0; // a new game
        if (boards_place_shown) showStoredPlace(0, 0);
        boards_place_shown = false;
    }

    if (boards_request) {
        plat::HttpAnswerRead a;
        if (!boards_request->poll(a)) return;
        boards_request.reset();
        net::StoredBoards b;
        if (a.ok() && net::parseBoards(a.body, b)) {
            showStoredBoards(b);
            if (boards_asking_place && (b.placeToday > 0 || b.placeAllTime > 0)) {
                showStoredPlace(b.placeToday, b.placeAllTime);
                boards_place_shown = true;
                boards_place_tries = 0;
            }
        }
        if (boards_asking_place && boards_place_tries > 0) {
            boards_next_ms = ctm + kPlaceRetryMs;
        } else {
            boards_place_tries = 0;
            boards_next_ms = ctm + boards_refresh_ms;
        }
        return;
    }

    // Fetches while the menu shows, and for the place while the end screen does.
    const bool place = boards_place_tries > 0;
    if ((playing && !place) || ctm < boards_next_ms) return;
    boards_asking_place = place;
    if (place) --boards_place_tries;
    boards_request = http->get(net::boardsUrl(Vonk::onlineServer, place ? boards_place_name : std::string()),
                               kTimeoutMs, net::kBoardAnswerBytes);
}

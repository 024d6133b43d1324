// The stored boards in the menu (today's best on the left, the best of all time on the right)
// and a finished online game's place on them under its score. Their batches are made by the
// first boards a game server sends, so a menu with no server is what it always was.
#include "screens/screens.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t kRowsShown = 5;        // rows of each board in the menu
constexpr double kTop = -100;           // the headings' top, units from the menu's centre
constexpr double kRowStep = 20;         // units between rows
constexpr double kEdge = 24;            // units between a board and the screen's side
constexpr double kWidth = 230;          // a board's width, units
constexpr uint32_t kHeading = 0xFFE070; // the headings' colour
constexpr uint32_t kRow = 0xFFFFFF;

} // namespace

void Screens::showStoredBoards(const net::StoredBoards& b) {
    const bool any = !b.today.empty() || !b.allTime.empty();
    if (!boards_batch) {
        if (!any || !login_layer) return;
        boards_batch = std::make_shared<plat::QuadBatch>();
        boards_batch->vertices.reserve(4 * 2 * 2 * 24 * (kRowsShown + 1));
        login_layer->addChild(boards_batch);
    } else if (b.today == boards_shown.today && b.allTime == boards_shown.allTime) {
        return; // the same picture: nothing is drawn again
    }
    boards_shown.today = b.today;
    boards_shown.allTime = b.allTime;
    drawStoredBoards();
}

void Screens::drawStoredBoards() {
    if (!boards_batch) return;
    finishPictures(); // the glyphs are among the pictures drawn after the first frame
    plat::QuadBatch& batch = *boards_batch;
    batch.reset();
    char line[48];
    auto board = [&](const char* heading, const std::vector<net::BoardRow>& rows, double left) {
        if (rows.empty()) return;
        drawText(heading, batch, left, kTop, 14, kHeading, 1, 0);
        for (size_t i = 0; i < rows.size() && i < kRowsShown; ++i) {
            const double y = kTop + kRowStep * double(i + 1) + 4;
            std::snprintf(line, sizeof line, "%zu. %s", i + 1, rows[i].name.c_str());
            drawText(line, batch, left, y, 13, kRow, 0.9, 0, kWidth - 64);
            std::snprintf(line, sizeof line, "%d", int(rows[i].score));
            drawText(line, batch, left + kWidth, y, 13, kRow, 0.9, 2);
        }
    };
    board("TODAY'S BEST", boards_shown.today, -mww2 + kEdge);
    board("ALL-TIME BEST", boards_shown.allTime, mww2 - kEdge - kWidth);
}

void Screens::showStoredPlace(int64_t today, int64_t allTime) {
    if (!place_batch) {
        if ((today <= 0 && allTime <= 0) || !login_layer) return;
        place_batch = std::make_shared<plat::QuadBatch>();
        place_batch->vertices.reserve(4 * 2 * 48);
        login_layer->addChild(place_batch);
    }
    place_batch->reset();
    place_today = std::max<int64_t>(today, 0);
    place_all_time = std::max<int64_t>(allTime, 0);
    if (today <= 0 && allTime <= 0) return placeOnlineEnd(); // the kills, alone again
    finishPictures(); // the glyphs are among the pictures drawn after the first frame
    char line[96];    // room for two 64-bit places
    if (today > 0 && allTime > 0)
        std::snprintf(line, sizeof line, "Place: today #%lld, all time #%lld", (long long)today,
                      (long long)allTime);
    else if (today > 0)
        std::snprintf(line, sizeof line, "Place: today #%lld", (long long)today);
    else
        std::snprintf(line, sizeof line, "Place: all time #%lld", (long long)allTime);
    // Under the best score's line, above the name field; an online end's kills beside it.
    drawText(line, *place_batch, 0, -66, 14, kHeading, 1, 1);
    placeOnlineEnd();
}

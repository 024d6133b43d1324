// What an online game's end screen shows besides the offline one's lines: the snakes the ended
// life killed. Its batch is made by the first online game's end; an offline end empties it. The
// kills share their row with the game's place on the stored boards (screens/boards.cpp), which
// comes a moment later: alone they are centred, beside the place they stand to its left.
#include "screens/screens.h"

#include <algorithm>

namespace {
constexpr double kRowY = -66;     // under the best-score line (at -85, 18 high), above the name field
constexpr double kBesideGap = 18; // between the kills and the place when both are shown
} // namespace

void Screens::showOnlineEnd() {
    online_end_shown = online_end_kills;
    online_end_kills = -1;
    placeOnlineEnd();
}

void Screens::placeOnlineEnd() {
    if (online_end_batch) online_end_batch->reset();
    if (online_end_shown < 0 || !login_layer) return;
    if (!online_end_batch) {
        online_end_batch = std::make_shared<plat::QuadBatch>();
        login_layer->addChild(online_end_batch);
    }
    const std::string line = "Kills: " + std::to_string(online_end_shown);
    double placeLeft = 0; // the place line's left end, when one is drawn
    const bool place = place_batch && !place_batch->vertices.empty();
    if (place) {
        placeLeft = place_batch->vertices[0].x;
        for (const plat::Vertex& v : place_batch->vertices) placeLeft = std::min(placeLeft, double(v.x));
    }
    if (place)
        drawText(line, *online_end_batch, placeLeft - kBesideGap, kRowY, 14, 0xFFE070, 0.9, 2);
    else
        drawText(line, *online_end_batch, 0, kRowY, 14, 0xFFE070, 0.9, 1);
}

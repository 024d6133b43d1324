// What an online game's end screen shows besides the offline one's lines: the snakes the ended
// life killed. Its batch is made by the first online game's end; an offline end empties it.
#include "screens/screens.h"

void Screens::showOnlineEnd() {
    const int32_t kills = online_end_kills;
    online_end_kills = -1;
    if (online_end_batch) online_end_batch->reset();
    if (kills < 0 || !login_layer) return;
    if (!online_end_batch) {
        online_end_batch = std::make_shared<plat::QuadBatch>();
        login_layer->addChild(online_end_batch);
    }
    // Under the best-score line (at -85, 18 high), above the name field.
    drawText("Kills: " + std::to_string(kills), *online_end_batch, 0, -62, 16, 0xFFD27A, 0.9, 1);
}

// The heads-up layer's score-and-rank line along the top edge, rebuilt when the player's length
// or the leaderboard changed.
#include "render/render.h"

#include <cstdio>

void Render::drawScoreLine() {
    if (!wumsts || rank <= 0 || snake_count <= 0 || !snake || !length_batch) return;
    wumsts = false;
    plat::QuadBatch& b = *length_batch;
    b.reset();
    // The batch sits at the bottom-left corner: y -475 puts the line's top 5 units below the top edge.
    char buf[48];
    std::snprintf(buf, sizeof buf, "Score: %d", int(shownLength(*snake)));
    hud_text.assign(buf);
    drawText(hud_text, b, 4, -475, 20, 0xFFFFFF, 1, 0);
    // Online the rank is among the room's real snakes, and says how many there are.
    if (policy == WorldPolicy::Client)
        std::snprintf(buf, sizeof buf, "Rank: %d of %d", int(rank), int(snake_count));
    else
        std::snprintf(buf, sizeof buf, "Rank: %d", int(rank));
    hud_text.assign(buf);
    if (DummyMultiplayer) {
        drawText(hud_text, b, 370, -475, 20, 0xFFFFFF, 1, 0);
        // The header stands over the leaderboard, which is placed from the right edge: 59 units
        // right of the panel's left side, 730 from the left edge on an 854-unit screen.
        // A room's own top list starts further left (render/world_show.cpp), and so does its header.
        hud_text.assign("TOP PLAYERS");
        drawText(hud_text, b, 2 * mww2 - 183 + (policy == WorldPolicy::Client ? 28 : 59), -475, 15, 0xFFFFFF,
                 1, 0);
    } else {
        drawText(hud_text, b, 750, -475, 20, 0xFFFFFF, 1, 0);
    }
}

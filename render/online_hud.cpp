// What only an online game shows over the world: the round trip, a line that says what the
// connection does, a small map of the arena with the player's place, and after a death the room
// seen through the menu. Its batches are made by the first online game, so an offline game's
// scene is what it always was. While the menu is up (joining, after a lost connection, a server
// of another version) it covers the heads-up display, so the line is drawn on the menu instead,
// between PLAY ONLINE and PLAY OFFLINE.
#include "render/render.h"

#include <algorithm>
#include <cmath>

namespace {
const std::string kNoText;
} // namespace

void Render::drawOnlineHud() {
    const bool any = !online_notice.empty() || !online_status.empty() || online_map;
    if (!online_batch) {
        if (!any || !stats_layer) return;
        online_batch = std::make_shared<plat::QuadBatch>();
        online_map_batch = std::make_shared<plat::QuadBatch>();
        stats_layer->addChild(online_map_batch);
        stats_layer->addChild(online_batch);
        if (login_layer) {
            online_menu_batch = std::make_shared<plat::QuadBatch>();
            login_layer->addChild(online_menu_batch);
        }
    }
    plat::QuadBatch& b = *online_batch;
    plat::QuadBatch& m = *online_map_batch;
    b.reset();
    m.reset();
    // The batches sit at the top-left corner of the screen.
    b.x = m.x = -mww2;
    b.y = m.y = -mhh2;
    if (!online_status.empty()) drawText(online_status, b, 4, 30, 11, online_status_colour, 0.85, 0);
    const bool menuUp = login_layer && login_layer->visible && login_layer->alpha > 0;
    if (!online_notice.empty() && !(menuUp && online_menu_batch))
        drawText(online_notice, b, mww2, 64, 16, 0xFFFFFF, 1, 1);
    // The menu's line is drawn again only when it changes: a still menu draws nothing.
    const std::string& onMenu = menuUp ? online_notice : kNoText;
    if (online_menu_batch && onMenu != online_menu_text) {
        online_menu_batch->reset();
        if (!onMenu.empty()) // the menu's own coordinates: its centre, unscaled
            drawText(onMenu, *online_menu_batch, 0, 97, 16, 0xFFFFFF, 1, 1);
        online_menu_text = onMenu;
    }
    if (!online_map || !snake || !(grd > 0) || per_color_imgs.empty()) return;
    // The arena's edge as a ring of dim dots below the top list, the player as a bright one.
    const double r = 42, cx = 2 * mww2 - 60, cy = 210;
    Mydtem dot;
    dot.cv = 0;
    dot.cv2 = 0;
    for (int k = 0; k < 48; ++k) {
        const double a = k * (2 * M_PI / 48);
        addFoodImage(m, dot, cx + r * std::cos(a), cy + r * std::sin(a), 0.3, 0.35);
    }
    dot.cv = 4 % int32_t(per_color_imgs.size());
    const double px = cx + (snake->xx - grd) / grd * r, py = cy + (snake->yy - grd) / grd * r;
    if (std::isfinite(px) && std::isfinite(py)) addFoodImage(m, dot, px, py, 1, 0.7);
}

void Render::watchRoom(double see) {
    see = std::clamp(std::isfinite(see) ? see : 0.0, 0.0, 1.0);
    if (!online_watching && see == 0) return;
    online_watching = see > 0;
    if (lbg_ii) lbg_ii->alpha = 1 - (1 - kWatchBackdropAlpha) * see;
}

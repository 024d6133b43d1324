// What the world asks the screen to show: the game's batches emptied for a new game, the
// controls of the chosen scheme, the leaderboard's text and the pellet pictures.
#include "render/render.h"

#include <cstdio>

namespace {
// Room between the end of a cut name and the start of its score, in screen units.
constexpr double kNameGap = 4;
// A room's top list (a real online game) in the same panel: the rank and the names start further
// left, so that more of a name fits, and every name ends where the widest score would begin.
constexpr double kRoomRankX = 28, kRoomNameX = 48;
const char* const kWidestScore = "000000"; // six digits: a length of about 250 (the longest drawn)
} // namespace

void Render::clearGameDrawing() {
    // Food drawing: the batches stay for reuse, emptied and hidden.
    if (moving_food_batch) moving_food_batch->reset();
    for (auto& b : food_batches) {
        if (b->batch) {
            b->batch->reset();
            b->batch->visible = false;
        }
    }
    // Snake drawing.
    if (snake_batch) snake_batch->reset();
    if (snake_add_batch) snake_add_batch->reset();
    // Heads-up batches: the leaderboard and the score line.
    if (highscore_batch) highscore_batch->reset();
    if (length_batch) length_batch->reset();
}

void Render::showControls() {
    const SchemeInfo& k = schemeInfo(control_mode);
    if (joystick_ii) {
        joystick_ii->visible = k.joystick;
        joystick_ii->x = jsx;
        joystick_ii->y = jsy;
    }
    if (joystick_bg_ii) joystick_bg_ii->visible = k.joystick;
    if (boost_ii) boost_ii->visible = k.boost;
}

void Render::lightSchemePicture() {
    const SchemePicture lit = schemeInfo(control_mode).picture;
    if (sfa_ii) sfa_ii->alpha = lit == SchemePicture::Arrow ? 1 : 0.3;
    if (sfj_ii) sfj_ii->alpha = lit == SchemePicture::Joystick ? 1 : 0.3;
}

void Render::showLeaderboard() {
    if (!highscore_batch) return;
    plat::QuadBatch& b = *highscore_batch;
    b.reset();
    // The ten longest, from the top. Offline they are drawn far off the screen.
    const int32_t total = int32_t(fake_top.size());
    const bool online = DummyMultiplayer, room = policy == WorldPolicy::Client;
    const double xr = room     ? kRoomRankX
                      : online ? 60
                               : 700,
                 xn = room     ? kRoomNameX
                      : online ? 80
                               : 800,
                 xs = online ? 173 : 1730, dy = online ? 15 : 0;
    const double roomNames = xs - textWidth(kWidestScore, 11) - kNameGap - xn; // the room's name column
    char buf[32];
    for (int32_t row = 1; row <= 10 && total - row >= 0; ++row) {
        const int32_t at = total - row;
        const LeaderEntry& e = fake_top[size_t(at)];
        const double y = 10 + 14 * (row - 1) + dy;
        const double alpha = at == fake_me_pos ? 1 : 0.9;
        std::snprintf(buf, sizeof buf, "%d.", int(row));
        hud_text.assign(buf);
        drawText(hud_text, b, xr, y, 11, 0xFFFFFF, alpha, 0);
        std::snprintf(buf, sizeof buf, "%d", int(scoreOfLength(e.v)));
        hud_text.assign(buf);
        const double scoreWidth = drawText(hud_text, b, xs, y, 11, 0xFFFFFF, alpha, 2).w;
        if (room) { // names of up to 24 characters: shortened with dots where they must be
            drawText(fitText(e.n, 11, std::min(roomNames, xs - scoreWidth - kNameGap - xn)), b, xn, y, 11,
                     0xFFFFFF, alpha, 0);
            continue;
        }
        // A long name is cut where it would run into its score, and at 125 units at most.
        drawText(e.n, b, xn, y, 11, 0xFFFFFF, alpha, 0, std::min(125.0, xs - scoreWidth - kNameGap - xn));
    }
}

// Pellet pictures into quad batches: the picture of the pellet's colour and size class, additive.
void Render::addFoodImage(plat::QuadBatch& batch, const Mydtem& f, double x, double y, double alpha,
                          double scale) {
    if (f.cv < 0 || size_t(f.cv) >= per_color_imgs.size()) return;
    const MyVonkRangudi& rg = per_color_imgs[size_t(f.cv)];
    if (f.cv2 < 0 || size_t(f.cv2) >= rg.imgs.size() || !rg.imgs[size_t(f.cv2)]) return;
    const plat::Image& ii = *rg.imgs[size_t(f.cv2)];
    batch.blend = ii.blend; // every pellet picture glows (additive), so a batch has one blend
    batch.addQuad(ii.tex, x, y, scale, scale, 0, ii.pivotX, ii.pivotY, ii.color, alpha);
}

void Render::foodBatchMade(MyVonktems& b) {
    if (food_layer) food_layer->addChild(b.batch);
}

void Render::clearMovingFood() {
    if (moving_food_batch) moving_food_batch->reset();
}

void Render::drawMovingFood(const Mydtem& f) {
    if (moving_food_batch) addFoodImage(*moving_food_batch, f, f.rx, f.ry, f.fr, pelletScale(f, f.rad));
}

// The skin chooser with its swimming demonstration snake.
#include "input/saved_settings.h"
#include "screens/screens.h"

#include <algorithm>
#include <cmath>

namespace {

// Any of the three buttons may still be null; those are skipped.
void setChooserButtons(Screens& c, bool on) {
    for (Btn* b : {c.prevskinbtn.get(), c.nextskinbtn.get(), c.skinokbtn.get()}) {
        if (!b) continue;
        if (on)
            b->enable();
        else
            b->disable();
    }
}

} // namespace

void Screens::openSkinChooser() {
    if (settings_shown) return;
    if (playing || dead_mtm != -1) return;
    finishPictures(); // the chooser shows a snake

    leaveOnline(); // a room watched after a death goes: its snakes leave with the reset
    RestartVonkGame();
    choosing_skin = true;
    if (stats_layer) stats_layer->visible = false;
    if (mscps == 0) setMscps(300);

    // A straight body of 22 points behind the head, tail first.
    std::vector<MyvonkDari*> pts;
    pts.reserve(22);
    // The tail lies at grd / 2 - 220 and the last point at grd / 2 - 10, one step of 10 behind the
    // head.
    for (int k = 22; k >= 1; --k) pts.push_back(layPoint(grd / 2 - 10.0 * k, grd / 2, 10, 0));

    // The stored skin; without one, skin 0.
    const int32_t skin = saved::skin(getSo(saved::kSkin)).value_or(0);

    MyVonk* s = newSnake(1, grd / 2, grd / 2, skin, 0, std::move(pts));
    snake = s;
    s->nick.clear();
    s->wang = s->eang = s->ang;
    s->sp = 4.8;
    s->spang = std::min(1.0, 4.8 / spangdv);
    s->sc = s->sc13 = s->scang = 1;
    s->lsz = 29;
    s->normal_speed = s->ssp = nsp1 + nsp2;
    s->fsp = s->ssp + 0.1;
    s->wsep = s->sep = std::max(bsep, 4.5 / gsc);
    // Needed only when newSnake left the snake with another rcv than the stored skin.
    if (s->rcv != skin) setSkin(*s, skin);
    snl(*s);
    s->alive_amt = 1;
    s->rex = 1.66;

    view_xx = grd / 2 - 105;
    view_yy = grd / 2;

    // The demonstration counts as a game: stepSkin and confirmSkin rely on this flag, and the
    // menu's openers refuse while it is set.
    playing = true;
    for (const plat::ImagePtr& im : {joystick_ii, joystick_bg_ii, boost_ii})
        if (im) im->visible = false;
    showGame();
    showWorld();
}

// Fades by vfr / 100 a call. The buttons come on with the first step in and go off only after the
// last step out, and choosing_skin stays true until then.
void Screens::stepSkinChooserFade() {
    if (choosing_skin && !ending_skin) {
        if (cska >= 1) return;
        if (cska == 0) {
            if (skin_layer) {
                skin_layer->alpha = 0;
                skin_layer->visible = true;
            }
            setChooserButtons(*this, true);
        }
        cska = std::min(1.0, cska + vfr / 100);
        if (skin_layer) skin_layer->alpha = cska;
    } else if (ending_skin) {
        cska -= vfr / 100;
        if (cska > 0) {
            if (skin_layer) skin_layer->alpha = cska;
            return;
        }
        // The subtraction can end below zero; the next opening recognises its first step by an
        // exact 0.
        cska = 0;
        if (skin_layer) {
            skin_layer->alpha = 0;
            skin_layer->visible = false;
        }
        setChooserButtons(*this, false);
        ending_skin = false;
        choosing_skin = false;
        if (stats_layer) stats_layer->visible = true;
        RestartVonkGame();
    }
}

void Screens::stepSkinPreview() {
    for (MyVonk* s : snakes) {
        const size_t n = s->pts.size();
        for (size_t j = 0; j < n; ++j) {
            const double jj = double(j);
            // A wave travels along the body as fr grows. Its height shrinks towards the head: 15
            // at the tail (j = 0), about 0.7 at the last of 22 points. Only yy is written, so the
            // points keep their x.
            s->pts[j]->yy = grd / 2 + std::cos(jj / 4 + fr / 19) * 15 * (1 - jj / double(n));
        }
    }
    view_xx -= vfr;
}

// Only the sign of delta counts: negative goes one back, anything else one forward, wrapping
// between 0 and max_skin_cv. The choice is not stored until confirmSkin.
void Screens::stepSkin(int delta) {
    if (!choosing_skin) return;
    if (!playing || !snake) return;
    int32_t skin;
    if (delta < 0) {
        skin = snake->rcv - 1;
        if (skin < 0) skin = max_skin_cv;
    } else {
        skin = snake->rcv + 1;
        if (skin > max_skin_cv) skin = 0;
    }
    setSkin(*snake, skin);
}

void Screens::confirmSkin() {
    // ending_skin also stops a second press from storing and ending again during the fade.
    if (!choosing_skin || ending_skin) return;
    ending_skin = true;
    if (playing) {
        if (snake) setSo(saved::kSkin, saved::skinText(snake->rcv));
        playing = false;
        // Puts the end 5000 before now(), and being other than -1 it keeps both openers refusing.
        dead_mtm = now() - 5000;
    }
    if (jcfr == 1) bringMenuBack();
}

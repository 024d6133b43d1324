// From the menu into a game, from a death back to the menu.
#include "shell/controller.h"

#include <algorithm>
#include <cmath>

namespace {

// The menu layer and the name field follow one fade value.
void placeMenu(MyVonkPutta& c, double scale, double alpha) {
    if (c.login_layer) {
        c.login_layer->setScale(scale);
        c.login_layer->alpha = alpha;
    }
    plat::NameField& nf = c.platform->nameField();
    nf.scale = scale / c.force_game_scale;
    nf.alpha = alpha;
}

} // namespace

void MyVonkPutta::showGame() {
    jcfr = 0;
    // The name field still fades out over the game: from now on a touch on it is the game's.
    platform->nameField().touchable = false;
}

void MyVonkPutta::stepFadeIntoGame() {
    if (!playing || jcfr >= 1 || dead_mtm != -1) return;
    jcfr += vfr / 100;
    if (choosing_skin) jcfr += vfr / 90;
    if (jcfr >= 1) {
        jcfr = 1;
        if (login_layer) login_layer->visible = false;
        platform->nameField().inOverlay = false;
    }
    placeMenu(*this, 1 + jcfr * jcfr * jcfr, 1 - jcfr);
}

void MyVonkPutta::stepFadeToMenu() {
    if (dead_mtm == -1 || !(ctm - dead_mtm > 1600)) return;
    if (!choosing_skin && want_ad) {
        want_ad = false;
        showAd();
    }
    jcfr -= vfrb / 280.0;
    if (choosing_skin) jcfr -= vfrb / 120.0;
    if (jcfr <= 0) {
        jcfr = 0;
        dead_mtm = -1;
        playing = false;
        if (choosing_skin || single_player) RestartVonkGame();
    }
    placeMenu(*this, 1 + 0.5 * std::pow(jcfr, 1.5), 1 - jcfr);
}

std::string MyVonkPutta::bestScoreLine(double score) {
    double best = 0;
    if (parseCanonicalNumber(getSo("best_score"), &best)) {
        if (score > best) {
            setSo("best_score", canonicalNumberText(score));
            return "";
        }
        return "Your All Time Best Score: " + canonicalNumberText(best);
    }
    setSo("best_score", canonicalNumberText(score));
    return "";
}

void MyVonkPutta::endSinglePlayer() {
    // 1. The two advert services take turns.
    serviceShowInterstitial(whichAdd);
    whichAdd = !whichAdd;

    // 2. The smaller title, from now on.
    if (logo_ii) {
        logo_ii->setScale(0.5);
        logo_ii->y = -100;
    }

    // 3-5. The score line.
    if (final_text_batch) final_text_batch->reset();
    final_score = 0;
    if (snake) {
        const int32_t n = int32_t(std::min(fpsls.size(), fmlts.size()));
        if (n > 0) {
            const size_t k = size_t(std::clamp<int32_t>(snake->sct, 0, n - 1));
            const double fam = std::isnan(snake->fam) ? 0 : snake->fam;
            final_score = std::floor((fpsls[k] + fam / fmlts[k] - 1) * 15 - 5);
            if (!std::isfinite(final_score)) final_score = 0;
        }
    }
    final_score_line = "Your Score: " + canonicalNumberText(final_score) + "!";
    if (final_text_batch) drawText(final_score_line, *final_text_batch, 0, -120, 25, 0xFFFFFF, 1, 1);

    // 6-8. The best score.
    best_score_line = bestScoreLine(final_score);
    serviceReportView("Game Win/Over");
    if (final_text_batch) drawText(best_score_line, *final_text_batch, 0, -85, 18, 0xFFFFFF, 0.5, 1);

    // 9. The wait before the menu comes back.
    dead_mtm = now();
    want_ad = true;

    // 10. The menu and the name field come back invisible; the fade brings them in.
    if (login_layer) {
        login_layer->visible = true;
        login_layer->alpha = 0;
    }
    plat::NameField& nf = platform->nameField();
    nf.visible = true;
    nf.alpha = 0;
    nf.inOverlay = true;

    // 11. The menu buttons; their clicks refuse until the wait is over.
    showMenuButtons();
}

// From the menu into a game, from a death back to the menu.
#include "world/world.h"

#include <algorithm>
#include <cmath>

void World::showGame() {
    jcfr = 0;
    // The name field still fades out over the game: from now on a touch on it is the game's.
    show({ShowEvent::GameShown});
}

void World::stepFadeIntoGame() {
    if (!playing || jcfr >= 1 || dead_mtm != -1) return;
    jcfr += vfr / 100;
    if (choosing_skin) jcfr += vfr / 90;
    const bool shown = jcfr >= 1;
    if (shown) jcfr = 1;
    ShowEvent e{ShowEvent::MenuFade}; // the menu and the name field follow the fade
    e.scale = 1 + jcfr * jcfr * jcfr;
    e.alpha = 1 - jcfr;
    e.hidden = shown;
    show(e);
}

void World::stepFadeToMenu() {
    if (dead_mtm == -1 || !(ctm - dead_mtm > 1600)) return;
    if (!choosing_skin && want_ad) {
        want_ad = false;
        show({ShowEvent::Advert});
    }
    jcfr -= vfrb / 280.0;
    if (choosing_skin) jcfr -= vfrb / 120.0;
    if (jcfr <= 0) {
        jcfr = 0;
        dead_mtm = -1;
        playing = false;
        if (choosing_skin || single_player) RestartVonkGame();
    }
    ShowEvent e{ShowEvent::MenuFade};
    e.scale = 1 + 0.5 * std::pow(jcfr, 1.5);
    e.alpha = 1 - jcfr;
    show(e);
}

double World::finalScore(const MyVonk& s) const {
    const int32_t n = int32_t(std::min(fpsls.size(), fmlts.size()));
    if (n <= 0) return 0;
    const size_t k = size_t(std::clamp<int32_t>(s.sct, 0, n - 1));
    const double fam = std::isnan(s.fam) ? 0 : s.fam;
    const double score = std::floor(lengthScore(k, fam));
    return std::isfinite(score) ? score : 0;
}

void World::endSinglePlayer() {
    // The advert services take turns; the title gets smaller from now on.
    ShowEvent advert{ShowEvent::GameEnd};
    advert.step = GameEndStep::Advert;
    advert.service_b = whichAdd;
    show(advert);
    whichAdd = !whichAdd;

    // The score line.
    final_score = snake ? finalScore(*snake) : 0;
    final_score_line = "Your Score: " + canonicalNumberText(final_score) + "!";
    showEnd(GameEndStep::Score);

    // The best score, stored when this one beats it.
    showEnd(GameEndStep::BestScore);

    // The wait before the menu comes back; the menu's buttons refuse clicks until it is over.
    dead_mtm = now();
    want_ad = true;
    showEnd(GameEndStep::Menu);
}

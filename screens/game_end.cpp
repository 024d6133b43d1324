// The menu's side of a game's end and of the fades between the game and the menu.
#include "input/saved_settings.h"
#include "screens/screens.h"

// Plays the queued show events on the screen, then empties the queue. showWorld takes them in
// order: fades go to placeMenu, and a game's end reaches showGameEnd one step at a time. The score
// step clears final_text_batch and the best-score step adds to it, so the score must come first.
// The menu step leaves the menu at alpha 0 for later fade events to raise.
std::string Screens::bestScoreLine(double score) {
    if (const auto best = saved::bestScore(getSo(saved::kBestScore))) {
        // Strictly greater: with 500 stored, another 500 still returns the line below, while 501
        // is saved and returns an empty one.
        if (score > *best) {
            setSo(saved::kBestScore, saved::bestScoreText(score));
            return "";
        }
        return "Your All Time Best Score: " + canonicalNumberText(*best);
    }
    setSo(saved::kBestScore, saved::bestScoreText(score));
    return "";
}

void Screens::placeMenu(double scale, double alpha, bool hidden) {
    plat::NameField& nf = platform->nameField();
    if (hidden) {
        if (login_layer) login_layer->visible = false;
        nf.inOverlay = false;
    }
    if (login_layer) {
        login_layer->setScale(scale);
        login_layer->alpha = alpha;
    }
    // The field is sized in stage pixels: with a layout 960 pixels high, force_game_scale is 0.5
    // and a menu scale of 1 becomes 2.
    nf.scale = scale / force_game_scale;
    nf.alpha = alpha;
}

void Screens::bringMenuBack() {
    // The menu and the name field come back invisible; the fade brings them in.
    if (login_layer) {
        login_layer->visible = true;
        login_layer->alpha = 0;
    }
    plat::NameField& nf = platform->nameField();
    nf.visible = true;
    nf.alpha = 0;
    nf.inOverlay = true;
    // Starting a game disabled these buttons, so they must be enabled again here.
    showMenuButtons();
}

void Screens::showWorld() {
    for (const ShowEvent& e : shows) {
        switch (e.kind) {
        case ShowEvent::Controls:
            showControls();
            break;
        case ShowEvent::GameShown:
            leaveMenu();
            break;
        case ShowEvent::GameEnd:
            showGameEnd(e.step, e.service_b);
            break;
        case ShowEvent::Leaderboard:
            showLeaderboard();
            break;
        case ShowEvent::MenuFade:
            placeMenu(e.scale, e.alpha, e.hidden);
            break;
        case ShowEvent::Advert:
            showAd();
            break;
        }
    }
    shows.clear(); // keeps its capacity
}

void Screens::showGameEnd(GameEndStep step, bool serviceB) {
    switch (step) {
    case GameEndStep::Advert:
        serviceShowInterstitial(serviceB);
        if (logo_ii) {
            logo_ii->setScale(0.5);
            logo_ii->y = -100;
        }
        break;
    case GameEndStep::Score:
        if (final_text_batch) {
            final_text_batch->reset();
            drawText(final_score_line, *final_text_batch, 0, -120, 25, 0xFFFFFF, 1, 1);
        }
        showOnlineEnd();
        break;
    case GameEndStep::BestScore:
        // Runs even without a batch to draw on, because this call also saves a new best.
        best_score_line = bestScoreLine(final_score);
        serviceReportView("Game Win/Over");
        if (final_text_batch) drawText(best_score_line, *final_text_batch, 0, -85, 18, 0xFFFFFF, 0.5, 1);
        break;
    case GameEndStep::Menu:
        bringMenuBack();
        break;
    }
}

// The frame driver: the clock and every step of a frame in its order.
#include "shell/controller.h"

#include <cmath>

void MyVonkPutta::oef() {
    // 1. Frame counter (touches are ignored until it reaches 8).
    if (ccfr != 8) ccfr += 1;

    // 2. Clock.
    ctm = stg->nowMs();
    if (ctm < ltm) ctm = ltm; // the clock went back
    vfr = (ctm - ltm) / 8;
    if (vfr > 5) vfr = 5;
    if (vfr < 1.56) vfr = 1.56;
    if (single_player) vfr *= 1.3;
    ltm = ctm;
    lfr = fr;
    fr += vfr;
    vfrb = toInt32(std::floor(fr)) - toInt32(std::floor(lfr));
    lfr2 = fr2;
    fr2 += 2 * vfr;
    vfrb2 = toInt32(std::floor(fr2)) - toInt32(std::floor(lfr2));

    stepBoostButtonOpacity(); // 3
    stepFingerMarkers();      // 4
    stepSkinChooserFade();    // 5
    stepSettingsPanelFade();  // 6
    stepStoreWrite();         // 7

    // 8. A paused application draws and simulates nothing.
    if (rendering_paused) return;

    if (choosing_skin) stepSkinPreview(); // 9
    external_oef();                       // 10
    stepButtonFeedback();                 // 11
    cutTypedName();                       // 12
    stepFadeIntoGame();                   // 13
    stepFadeToMenu();                     // 14
    platform->nameField().touchable = !playing; // the field takes taps only in the menu

    // 15. The player's name label fades after a while.
    if (snake && snake->na > 0) {
        snake->fnfr += vfrb;
        if (snake->fnfr > 500) snake->na = std::max(0.0, snake->na - 0.001 * vfr);
    }

    // 16. The game rules and the motion of the snakes.
    if (!choosing_skin) {
        if (single_player) {
            applySteering();
            seedFoodNearPlayer();
            if (ctm - lcfsbtm > 1000) {
                lcfsbtm = ctm;
                cullFarSnakes();
            }
            if (ctm - lfhsutm > 1500) {
                lfhsutm = ctm;
                updateLeaderboard();
            }
            if (ctm - lspfmtm > 100) {
                lspfmtm = ctm;
                cullFarFood();
                for (size_t i = snakes.size(); i-- > 0;) {
                    MyVonk& s = *snakes[i];
                    if (s.dead || s.collided) continue;
                    eatFood(s);
                    payBoost(s);
                }
                birthComputerSnakes();
                steerComputerSnakes();
            }
            boostRamp();
        }
        moveSnakes();
    }

    updateFood(); // 17

    // 18. The frame step is spent.
    vfr = 0;
    vfrb = 0;

    redraw(); // 19
}

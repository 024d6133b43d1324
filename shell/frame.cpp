// The frame driver: the clock and every step of a frame in its order.
#include "shell/controller.h"

#include <cmath>

void MyVonkPutta::oef() {
    // 1. Frame counter (touches are ignored until it reaches 8).
    if (ccfr != 8) ccfr += 1;

    // 2. The clock: this frame's ticks.
    advanceClock();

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

    // 15-17. The game: the name label's fade, the rules and the motion of the snakes, the food.
    stepGame();

    // 18. The frame step is spent.
    vfr = 0;
    vfrb = 0;

    redraw(); // 19
}

// The frame driver: the clock and every step of a frame in its order.
#include "shell/controller.h"

#include <cmath>

void MyVonkPutta::oef() {
    // 1. Frame counter (touches are ignored until it reaches 8).
    if (ccfr != 8) ccfr += 1;

    // 2. The clock: this frame's ticks.
    advanceClock();
    stepOnline(); // an online game's packets, before anything reads the world
    stepBoards(); // the game server's stored boards, now and then

    stepBoostButtonOpacity(); // 3. the boost button brightens while held
    stepFingerMarkers();      // 4. the arrows glow, fly off and fade
    stepSkinChooserFade();    // 5. the skin chooser fades in or out
    stepSettingsPanelFade();  // 6. the settings panel fades in or out
    stepStoreWrite();         // 7. a settings change is written a moment later

    // 8. A paused application draws and simulates nothing.
    if (rendering_paused) return;

    if (choosing_skin) stepSkinPreview();       // 9. the chooser's snake sways in place
    external_oef();                             // 10. the host's own per-frame hook
    stepButtonFeedback();                       // 11. pressed buttons darken and brighten again
    cutTypedName();                             // 12. the typed name is cut to 24 characters
    stepFadeIntoGame();                         // 13. the menu fades out into the game
    stepFadeToMenu();                           // 14. after a death, the game fades back to the menu
    showWorld();                                //     the menu placed where the fades leave it
    platform->nameField().touchable = !playing; // the field takes taps only in the menu

    // 15-17. The game: the player's command, the name label's fade, the rules and the motion of
    // the snakes, the food.
    steerPlayer();
    stepGame();
    showWorld(); // what the step asks to be shown: a game's end, the leaderboard

    // 18. The frame step is spent.
    vfr = 0;
    vfrb = 0;

    redraw();                               // 19. the camera, the world and the heads-up display are drawn
    if (view_shown) viewPlayer(shown_view); // 20. the world keeps what the player sees in view
    if (online || online_batch) drawOnlineHud();
}

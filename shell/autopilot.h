// The autopilot of attract mode (--demo) and of soak tests: it plays the player's snake by
// touching the stage the way a player does, through the stage's touch handlers, so everything
// it does goes through the same input path as a real finger. It taps the menu's play button,
// steers toward food and away from bodies and the arena's edge, boosts now and then, lifts its
// fingers when the snake dies, and taps play again once the menu is back, game after game.
//
// It reads the controller's state (to see, as a player looks at the screen) but never writes it.
// Free of any platform backend: it runs on the desktop and on the headless platform alike.
#pragma once

#include "platform/stage.h"

#include <cstdint>

class MyVonkPutta;

class Autopilot {
  public:
    explicit Autopilot(MyVonkPutta& game);
    // One look and at most a few touches; call once before each frame.
    void step(plat::Stage& stage);

    // Touch ids it uses (they never clash with the desktop's: the mouse is 0, fingers 1 and up).
    static constexpr int kTapId = -100, kSteerId = -101, kBoostId = -102;

    int32_t gamesStarted = 0; // taps on play that started a game
    int32_t boosts = 0;       // boost touches held so far
    double wantedAngle = 0;   // the heading it steers for (radians, clockwise from +x)

  private:
    void playMenu(plat::Stage& stage);
    void playGame(plat::Stage& stage);
    void liftAll(plat::Stage& stage);
    double chooseAngle() const;
    // Free distance ahead along a heading before a body or the arena's edge, world units.
    double clearance(double angle) const;
    double foodPull(double angle) const;
    void touch(plat::Stage& stage, char kind, int id, double rootX, double rootY);
    double nextRandom(); // uniform in [0, 1)

    MyVonkPutta& c;                  // the game it looks at
    bool tapDown_ = false;           // the tap's touch is down
    double tapX_ = 0, tapY_ = 0;     // where the tap is, root units
    int tapWait_ = 0;                // steps to wait before the next tap
    bool steerDown_ = false;         // the steering finger is down
    double steerX_ = 0, steerY_ = 0; // where the steering finger is, root units
    bool boostDown_ = false;         // the boost finger is down
    double boostUntilMs_ = 0,
           noBoostUntilMs_ = 0;  // frame clock (ctm) to boost until, and not to boost before, ms
    uint32_t rng_ = 0x9E3779B9u; // xorshift state of its own choices
    bool wasInGame_ = false;     // a game was in progress at the last step (counts games)
};

// Keys and game pads played through the touch paths. Nothing here steers the snake or presses a
// button directly: a held turn key, the pad's stick and the boost are touches the keys hold on
// the stage, placed where a finger would be in the player's control scheme, and Enter or Escape
// tap the button a finger would tap. So every scheme behaves with keys as it does on a phone
// (the finger scheme cannot boost, the arrow scheme shows its arrow, the joystick its knob).
//
// It reads the controller's state to place its touches (as the autopilot does) but never writes
// it. Free of any platform backend: the desktop and the web use it alike.
#pragma once

#include "platform/game_keys.h"
#include "platform/stage.h"

class MyVonkPutta;
struct Btn;

// The boost key's one path, for every backend: holds (on) or lets go of a touch on the boost
// button with touch id `id`. `held` is the caller's record of whether that touch is down. A
// touch goes down only where a touch on the boost button boosts (in a game, arrow and joystick
// schemes); elsewhere the point would steer (finger scheme) or press a menu button beneath it,
// so the key does nothing there.
void holdBoostButton(MyVonkPutta& c, plat::Stage& stage, int id, bool on, bool& held);

class KeyControls {
  public:
    explicit KeyControls(MyVonkPutta& game);

    // A key or pad button went down or up (repeats are not reported again).
    void key(plat::Stage& stage, plat::GameKey k, bool down);
    // The boost (space, right mouse button, a trigger or the south button) held or let go.
    void boost(plat::Stage& stage, bool on);
    // The pad's left stick, each axis in [-1, 1] with y downwards; (0, 0) when let go.
    void stick(plat::Stage& stage, double x, double y);
    // Once before each frame: moves the steering touch for held turn keys or the stick. (The
    // touch is lifted at once when the last key or the stick lets go.)
    void step(plat::Stage& stage);
    // Everything held is let go (the window lost the focus).
    void releaseAll(plat::Stage& stage);

    // Touch ids the keys use; they never clash with the mouse (0), fingers (1 and up) or the
    // autopilot's (-100 and below).
    static constexpr int kBoostId = -2, kSteerId = -3, kTapId = -4;
    // The stick counts from this deflection on, and lets go below the lower one.
    static constexpr double kStickOn = 0.35, kStickOff = 0.25; // of the full deflection, 0..1

    double heading = 0;    // wanted heading the steering touch holds (radians, clockwise from +x)
    bool steering = false; // the steering touch is down

  private:
    bool inGame() const;
    void tap(plat::Stage& stage, const Btn* button);
    void steerTo(plat::Stage& stage, double angle);
    void liftSteer(plat::Stage& stage);
    void send(plat::Stage& stage, char kind, int id, double rootX, double rootY);

    MyVonkPutta& c;                     // the game it plays
    bool left_ = false, right_ = false; // the turn keys held
    bool boostHeld_ = false;            // the boost touch is down
    double stickX_ = 0, stickY_ = 0;    // the stick's deflection, each axis -1..1 with y downwards
    bool stickOn_ = false;              // the stick is deflected past kStickOn (until below kStickOff)
    double lastFr_ = -1;                // the controller's tick count at the last step
    double lastVfr_ = 2.6;              // ticks the last frame counted (a 60 Hz frame in a game)
    double touchX_ = 0, touchY_ = 0;    // where the steering touch is, root units
};

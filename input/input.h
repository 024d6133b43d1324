// Input: touch steering, the boost zone, fingers and buttons, on top of the world. Touches only
// set fields that the next frame's steps read.
#pragma once

#include "base/num.h"
#include "input/control_scheme.h"
#include "platform/bitmap.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "world/command.h"
#include "world/world.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One steering finger of the arrow scheme.
struct MyVonkVelu {
    double xx = kNaN, yy = kNaN;   // wanted arrow tip, centred units
    double rx = kNaN, ry = kNaN;   // displayed arrow tip, centred units
    double avx = kNaN, avy = kNaN; // fly-off direction, a unit vector
    double ofx = kNaN, ofy = kNaN; // arrow tip when the touch began, centred units
    double sx = kNaN, sy = kNaN;   // touch start, centred units
    int touch_id = -1;             // the touch that steers with it
    double a = 0;                  // opacity, 0..0.85
    double dead_fr = 0;            // fly-off progress after release, 0.01 a tick
    bool dead = false;             // let go: flying off
    bool accel = false;            // the snake boosts: the arrow glows
    double accel_a = 0;            // glow opacity, 0..1
    double accel_fr = 0;           // glow pulse phase, radians
};

struct TouchRegion;

// A tappable control. Its behaviour is the set of actions installed by makeBtn.
struct Btn {
    std::shared_ptr<plat::DisplayObject> ii; // the touch area is its bounds in root units
    plat::LayerPtr layer;                    // the layer that holds it
    double touch_padding = kNaN; // touch area beyond the bounds on every side, root units (NaN until makeBtn)
    bool disabled = false;       // takes no presses and has no touch area
    bool down = false;           // pressed by a touch
    double uv = 1, wuv = 1;      // brightness and its target, 0.4 .. 1
    std::function<void()> clicked; // the button's action, on a release inside
    std::function<void(TouchRegion&)> touchDown, touchMove, touchUp; // installed by makeBtn
    std::function<void()> enable, disable;                           // installed by makeBtn

    // Text buttons
    plat::LayerPtr holder;                 // the pill and the label, placed together
    plat::QuadBatchPtr text_qb;            // the label
    plat::ImagePtr up1;                    // the pill
    std::vector<plat::ImagePtr> colorable; // pictures darkened while pressed
    std::shared_ptr<plat::Bitmap> bm;      // the pill's pixels
    plat::TexturePtr txr;                  // the pill's texture
};
using BtnPtr = std::shared_ptr<Btn>;

// An axis-aligned rectangle, root units.
struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0; // root units, edges included
    bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The touch area of one button.
struct TouchRegion {
    Btn* tgo = nullptr;  // non-owning: buttons live as long as the controller
    Rect r;              // the touch area, root units
    int id = -1;         // the touch that last pressed it
    bool inside = false; // that touch is inside r
};

struct InputState {
    plat::Platform* platform = nullptr; // non-owning: the host owns the platform
    // --- the screen the touches land on (laid out by the screens) ---
    double force_game_scale = 1; // 480 / stage height at root creation: units per stage pixel
    bool is_mac = false;         // desktop test runtime: touches doubled, no activation
    double ww = 0, hh = 0;       // screen size in units (stage pixels x force_game_scale)
    double mww = 0, mhh = 0;     // ceil of those
    double mww2 = 0, mhh2 = 0;   // ceil of half of those: the screen centre in root coordinates
    double bsx = 0, bsy = 0;     // boost button centre, centred coordinates
    plat::LayerPtr starfield;    // scene root: touch areas are measured in its children's units
    plat::ImagePtr boost_ii, joystick_bg_ii, joystick_ii; // on-screen controls (pictures made by the art)

    bool flipped_controls = false; // boost button and joystick on the other side (stored setting)

    // --- the player's steering: touches, keys, pads and the autopilot end here ---
    ControlScheme control_mode = ControlScheme::Arrow; // the chosen scheme (a stored setting)
    double xm = 0, ym = 0;                             // steering target, centred screen units
    double lsxm = kNaN, lsym = kNaN;                   // target last turned into a command
    double twang = kNaN;                               // arrow-scheme heading, radians
    double jsx = 0, jsy = 0;                           // joystick centre, centred screen units
    bool boosting = false;                             // the boost touch is held
    SnakeCommand command;   // the player's newest command (the snake gets each new one)
    Handle<MyVonk> steered; // the game's snake the arrow was pointed for

    // --- touch steering ---
    bool control_touch_down = false;          // a finger or joystick touch steers
    int control_touch_id = -1;                // its id
    int boost_touch_id = -1;                  // the touch holding the boost
    double boost_a = 0;                       // boost button opacity, 0.3..0.6
    std::vector<MyVonkVelu> fingers;          // dense: live records in 0..finger_count-1
    int32_t finger_count = 0;                 // live records in fingers
    int32_t cur_finger = -1;                  // index of the newest finger, -1 for none
    bool had_fingers = false;                 // the arrows were drawn: empty them once
    bool snake_wmd = false, snake_md = false; // mouse-steering flags, cleared by the reset (not read)
    int32_t fing = -1;                        // a finger index, cleared by the reset (not read)

    // --- buttons ---
    std::vector<BtnPtr> btns;               // in the order of creation
    std::vector<TouchRegion> touch_regions; // one a button, refreshed when a touch starts
    std::vector<Btn*> down_btns;            // brightness animating; non-owning
};

// The input layer of the controller: touches into steering, boost and button presses.
class Input : public World, public InputState {
  public:
    static plat::LayerPtr newSprite(); // an empty layer that takes no touches

    void registerTouchHandlers();
    // The player's command for this step, from the steering target of the chosen scheme; run
    // before the world's step, where the world applies it. The joystick's knob follows it.
    void steerPlayer();
    // A game's new snake of the player: the arrow points its way. Run wherever the input looks
    // at the player's snake (a touch, the command).
    void followPlayer();
    // The boost touch pressed or let go: a new command.
    void holdBoost(bool on);
    void stepBoostButtonOpacity();
    void stepFingerMarkers();
    void stepButtonFeedback();
    // The input part of the world reset: boost, steering touch and arrow fingers let go.
    void resetInput() override;
    void startTouch(const plat::TouchPoint& p);
    void trackTouch(const plat::TouchPoint& p);
    void endTouch(const plat::TouchPoint& p);
    // Stage pixels to root units; false for a point that is not finite.
    bool touchToRoot(const plat::TouchPoint& p, double& x, double& y) const;
    // The boost button's centre in stage pixels, for a backend that holds the boost from a
    // key or a mouse button by touching there.
    plat::TouchPoint boostButtonStagePoint(int id) const;
    // Steering by touching the screen as a player does, for the keys, the pads and the
    // autopilot, the chosen scheme's way (input/touch.cpp). Where a new steering touch goes
    // down to head the snake at `angle`, root units.
    void steeringTouchDown(double angle, double& x, double& y) const;
    // Where the steering touch `touch_id`, already down, goes so that the snake heads at
    // `angle`, root units; false when it does not steer (another finger holds the arrow or the
    // control, or a reset let go of it).
    bool steeringTouchAt(double angle, int touch_id, double& x, double& y) const;
    void makeBtn(const BtnPtr& btn);
    bool setTouchRegion(Btn* btn, const Rect& r);
    void clearTouchRegion(Btn* btn);
    // Bounds of a display object in root units (the coordinates of the scene root's children).
    bool rootBounds(const plat::DisplayObject* obj, Rect& out) const;
    void buttonTouchBegin(int id, double x, double y);
    void buttonTouchMove(int id, double x, double y);
    void buttonTouchEnd(int id, double x, double y);
};

// Input fields of the controller: touch steering, boost, fingers, buttons.
#pragma once

#include "platform/bitmap.h"
#include "platform/display.h"
#include "base/num.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One steering finger of the arrow scheme.
struct MyVonkVelu {
    double xx = kNaN, yy = kNaN;   // wanted arrow tip, centred units
    double rx = kNaN, ry = kNaN;   // displayed arrow tip
    double avx = kNaN, avy = kNaN; // fly-off direction
    double ofx = kNaN, ofy = kNaN; // arrow tip when the touch began
    double sx = kNaN, sy = kNaN;   // touch start, centred units
    int touch_id = -1;
    double a = 0;                  // opacity, up to 0.85
    double dead_fr = 0;            // fly-off progress after release
    bool dead = false;
    bool accel = false;            // the snake boosts: the arrow glows
    double accel_a = 0;
    double accel_fr = 0;
};

struct TouchRegion;

// A tappable control. Its behaviour is the set of actions installed by makeBtn.
struct Btn {
    std::shared_ptr<plat::DisplayObject> ii; // the touch area is its bounds in root units
    plat::LayerPtr layer;
    double touch_padding = kNaN;             // unset until makeBtn
    bool disabled = false;
    bool down = false;
    double uv = 1, wuv = 1;                  // brightness and its target, 0.4 .. 1
    std::function<void()> clicked;
    std::function<void(TouchRegion&)> touchDown, touchMove, touchUp;
    std::function<void()> enable, disable;

    // Text buttons
    plat::LayerPtr holder;
    plat::QuadBatchPtr text_qb;
    plat::ImagePtr up1;
    std::vector<plat::ImagePtr> colorable;
    std::shared_ptr<plat::Bitmap> bm;
    plat::TexturePtr txr;
};
using BtnPtr = std::shared_ptr<Btn>;

// An axis-aligned rectangle, root units.
struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The touch area of one button.
struct TouchRegion {
    Btn* tgo = nullptr; // non-owning: buttons live as long as the controller
    Rect r;
    int id = -1;        // the touch that last pressed it
    bool inside = false;
};

struct InputState {
    bool flipped_controls = false;

    // --- touch steering ---
    bool control_touch_down = false;
    int control_touch_id = -1;
    int boost_touch_id = -1;
    double boost_a = 0;
    std::vector<MyVonkVelu> fingers; // dense: live records in 0..finger_count-1
    int32_t finger_count = 0;
    int32_t cur_finger = -1;         // index of the newest finger, -1 for none
    bool had_fingers = false;
    bool snake_wmd = false, snake_md = false;
    int32_t fing = -1;

    // --- buttons ---
    std::vector<BtnPtr> btns;               // in the order of creation
    std::vector<TouchRegion> touch_regions;
    std::vector<Btn*> down_btns;            // brightness animating; non-owning
};

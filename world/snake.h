// A snake: a record of the world's snake pool (world/world.h says who owns it). Plain data;
// the rules that move it are World's (world/motion.cpp, world/snake.cpp, ...).
#pragma once

#include "base/num.h"
#include "base/pool.h"
#include "world/command.h"
#include "world/view_box.h"

#include <cstdint>
#include <string>
#include <vector>

struct MyvonkDari;
struct Mydtem;

// A snake. A record of the world's snake pool.
struct MyVonk {
    // Identity and head
    int32_t id = 0;              // 1 player/preview, 10..65009 computer, -1234 after death
    double xx = kNaN, yy = kNaN; // head centre
    std::string nick;            // name shown above the head

    // Heading and speed
    double ang = kNaN, wang = kNaN, eang = kNaN; // heading, wanted heading, eyes' direction: radians
    int32_t dir = 0;                             // 0 none, 1 towards smaller angles, 2 towards larger
    double sp = kNaN;                            // speed; head advances sp * vfr / 4 per frame
    double tsp = 0;                              // shown speed
    double ssp = kNaN, fsp = kNaN, msp = kNaN,
           normal_speed = kNaN;        // base, shown-boost threshold, top, cruising
    bool accelerating = false;         // boost wanted
    double acceleration_amount = 0;    // boost ramp, 0 cruising .. 1 full boost
    double last_poop_tm = 0;           // ms
    double spang = kNaN, scang = kNaN; // turning factors from speed and from scale, 0..1
    double sfr = 0;                    // boost glow phase, radians
    int32_t msl = 42;                  // body point spacing and most travel a frame, world units

    // Body and length
    std::vector<MyvonkDari*> pts; // tail first: records of the point pool
    int32_t sct = 0;              // body points not dying: whole-segment length
    double fam = kNaN;            // growth owed towards the next point, points
    double tl = kNaN;             // target drawn length, sct + min(1, fam), points
    double fl = kNaN;             // tail-length smoothing offset, points
    std::vector<double> fls;      // ring of pending tail offsets (lfc slots)
    int32_t flpos = 0, fltg = 0;  // ring position; ticks left to play (-1 idle)
    double cfl = kNaN;            // drawn length, tl + fl, points
    double chl = 0;               // travel since the newest point, in units of msl
    double fchl = kNaN;           // smoothing offset of chl when a point is laid
    std::vector<double> fchls;    // ring of pending chl offsets (rfc slots)
    int32_t fpos = 0, ftg = 0;    // ring position; ticks left to play
    double sc = kNaN, sc13 = kNaN, lsz = kNaN, wsep = kNaN,
           sep = kNaN; // scale 1..6, sc^1.3, width (world
                       // units), wanted and current spacing of drawn body images

    // Head drawing
    double ehang = kNaN, wehang = kNaN; // drawn head angle and its target, radians
    double ehl = 1;                     // blend 0..1 after a point is laid
    int32_t edir = 0;                   // turning state of ehang (as dir)
    double rex = 0, rey = 0;            // pupil offset towards eang, up to pma

    // Life and visibility
    bool dead = false;                        // died, fading out
    double dead_amt = kNaN, alive_amt = kNaN; // fade-out and fade-in, 0..1
    bool collided = false;                    // hit something this frame; cleared when the death is done
    bool iiv = false;                         // in view at the last drawing
    bool hlt = false;                         // ltipx, ltipy hold last frame's nose tip
    double ltipx = kNaN, ltipy = kNaN;        // nose tip of the last frame, world units
    double na = 1;                            // name label opacity, 0..1
    int32_t fnfr = 0;                         // ticks counted for the name label's fade

    // Computer player
    double cowardice = kNaN;                     // threat radius, world units
    bool violent = false;                        // hunting the player
    double stop_violence_after_tm = kNaN;        // end of the hunt, ms
    bool excited = false;                        // dashing for food
    double stop_excitement_after_tm = kNaN;      // end of the dash, ms
    double change_target_after_mtm = kNaN;       // when to choose food again, ms
    double last_avoidance_dir_change_mtm = kNaN; // last flip of the veer side, ms
    double avoidance_dir = kNaN;                 // veer side: 1 or 2, 0 before the first flip
    Handle<Mydtem> target_food;                  // the pellet steered for; it may have left `foods`
    // What the steering reads of it once it has left (its record may be reused by then): its
    // position (a pellet never moves) and whether it was eaten (eatFood tells the snakes).
    double target_xx = kNaN, target_yy = kNaN;
    bool target_eaten = false;

    // Its controller's wish (world/command.h)
    SnakeCommand cmd;        // the newest command of its controller
    bool boost_held = false; // cmd.boost as last applied: the boost follows its changes

    // Room bookkeeping (the offline game's rules read none of it)
    Controller ctl = Controller::Computer; // who fills `cmd`: the offline player's snake is Local
    bool player_owned = false;             // a room player's snake, also while the computer steers it
    int32_t uid = 0;                       // the id it was born with, kept after its death
    int32_t killer = 0;                    // the id of the body it hit this step, 0 for none
    int32_t laid = 0;                      // body points laid since the room's step began
    ViewBox view;                          // what its player's screen shows (room players)

    // Appearance (setSkin)
    int32_t rcv = 0, cv = 0;                // skin code asked for; first colour index of its pattern
    std::vector<int32_t> rbcs;              // colour index of each drawn segment, repeating
    int32_t rbl = 0;                        // length of rbcs
    int32_t arrow_color = 0;                // steering arrow tint, 0xRRGGBB
    int32_t rr = 0, gg = 0, bb = 0, cs = 0; // body colour channels 0..255; name label colour 0xRRGGBB
    int32_t ec = 0;                         // eye whites, 0xRRGGBB
    double ppa = kNaN;                      // pupil opacity, 0..1
    int32_t ppc = 0;                        // pupil colour, 0xRRGGBB
    double pma = kNaN;                      // pupil travel, pixels of the head picture
    double swell = kNaN;                    // enlargement of the four segments nearest the head

    // Collision broad phase (world/collision.cpp): a box around the head and the living body
    // points, trusted only while `body_box_ok` (during the snakes' walk, refreshed after each turn).
    bool body_box_ok = false;                                  // the box below is up to date
    double body_x1 = 0, body_y1 = 0, body_x2 = 0, body_y2 = 0; // world units, inclusive
};

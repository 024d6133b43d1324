// The control schemes and everything that differs between them, in one table: how touches
// steer, which controls show, the text it is stored as, and its option in the settings panel
// (picture, label, place). A new scheme is a new row, plus its steering in input/touch.cpp when
// it steers in a way no row does yet, plus its picture in assets/ when it needs new art; the
// settings panel, the drawing, the store, the keys and the autopilot all read the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

enum class ControlScheme : int32_t {
    Finger = 1,   // the snake heads towards the finger, from the screen's centre
    Arrow = 2,    // a drag turns an arrow in the middle of the screen
    Joystick = 3, // the snake heads from the joystick's centre towards the finger
};

// How a scheme's steering touch becomes a wanted heading (input/touch.cpp). The keys and the
// autopilot, which steer by touching the screen as a player does, touch it each of these ways.
enum class Steering : uint8_t {
    FromCentre, // towards the touch, seen from the screen's centre (past 16 units of it)
    Arrow,      // a drag turns an arrow about the centre: the heading is the arrow's
    FromStick,  // from the joystick's centre towards the touch; the stick's knob follows
};

// A scheme's option in the settings panel: a library picture with a label below it, which the
// player taps to choose the scheme. Drawn on sheet 1 in the order of the table.
struct SchemeOption {
    const char* clip;  // the library art, assets/<clip>.svg; nullptr: the panel offers none
    const char* label; // white text below the picture
    double label_size; // its font size, pixels
    double clip_scale; // the clip is drawn at this scale into the picture
    double scale;      // the picture's scale on the panel
    double x, y;       // its bottom centre on the panel, screen units from the panel's centre
    const char* spare; // the short label of the stand-in drawn when the clip's file is missing
};

struct SchemeInfo {
    ControlScheme scheme;
    const char* stored; // its text in the settings store
    Steering steering;
    bool boost;          // the boost button shows, and its zone takes the boost touch
    SchemeOption option; // its option in the settings panel, lit while it is chosen

    // The joystick's base and knob show (the snake steers from its centre).
    bool joystick() const { return steering == Steering::FromStick; }
};

inline constexpr SchemeInfo kSchemes[] = {
    // The finger scheme is taken only from the store: the panel offers no option for it.
    {ControlScheme::Finger, "1", Steering::FromCentre, false, {nullptr, "", 0, 0, 0, 0, 0, ""}},
    {ControlScheme::Arrow,
     "2",
     Steering::Arrow,
     true,
     {"Select_arrowBtn", "Arrow Control", 35, 0.85, 0.4, -180, 50, "Arrow"}},
    {ControlScheme::Joystick,
     "3",
     Steering::FromStick,
     true,
     {"Select_joystickBtn", "Joystick Control", 45, 1, 0.34, 180, 50, "Joystick"}},
};
inline constexpr size_t kSchemeCount = std::size(kSchemes);

// The scheme's row in kSchemes (the row of the arrow scheme for a value no row has).
inline size_t schemeRow(ControlScheme s) {
    for (size_t i = 0; i < kSchemeCount; ++i)
        if (kSchemes[i].scheme == s) return i;
    return 1;
}

inline const SchemeInfo& schemeInfo(ControlScheme s) {
    return kSchemes[schemeRow(s)];
}

// The scheme of a whole number as stored, none for a number no scheme has.
inline std::optional<ControlScheme> schemeOfNumber(int32_t n) {
    for (const SchemeInfo& k : kSchemes)
        if (int32_t(k.scheme) == n) return k.scheme;
    return std::nullopt;
}

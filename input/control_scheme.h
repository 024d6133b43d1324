// The control schemes and what each one shows, in one table: a new scheme is a new row (and
// its steering in input/touch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class ControlScheme : int32_t {
    Finger = 1,   // the snake heads towards the finger, from the screen's centre
    Arrow = 2,    // a drag turns an arrow in the middle of the screen
    Joystick = 3, // the snake heads from the joystick's centre towards the finger
};

// The settings panel's pictures of the schemes.
enum class SchemePicture : int32_t { None, Arrow, Joystick };

struct SchemeInfo {
    ControlScheme scheme;
    const char* stored;    // its text in the settings store
    SchemePicture picture; // the settings panel's picture lit while it is chosen (None: none is)
    bool boost;            // the boost button shows, and its zone takes the boost touch
    bool joystick;         // the joystick's base and knob show; the snake steers from its centre
};

inline constexpr SchemeInfo kSchemes[] = {
    {ControlScheme::Finger, "1", SchemePicture::None, false, false},
    {ControlScheme::Arrow, "2", SchemePicture::Arrow, true, false},
    {ControlScheme::Joystick, "3", SchemePicture::Joystick, true, true},
};

inline const SchemeInfo& schemeInfo(ControlScheme s) {
    for (const SchemeInfo& k : kSchemes)
        if (k.scheme == s) return k;
    return kSchemes[1]; // not reached: every scheme has its row
}

// The scheme of a whole number as stored, none for a number no scheme has.
inline std::optional<ControlScheme> schemeOfNumber(int32_t n) {
    for (const SchemeInfo& k : kSchemes)
        if (int32_t(k.scheme) == n) return k.scheme;
    return std::nullopt;
}

// Every key of the settings store "QuorlSnake", with how its text is read and written and the
// values it may hold. A stored text that does not read as a value of its key counts as missing.
#pragma once

#include "base/num.h"
#include "input/control_scheme.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace saved {

inline constexpr double kHugeScheme = 1e9; // beyond every scheme's number

// The store the settings are kept in.
inline constexpr const char* kStore = "QuorlSnake";

// "best_score": the best final score, any canonical number.
inline constexpr const char* kBestScore = "best_score";
inline std::optional<double> bestScore(const std::string& text) {
    double v = 0;
    if (!parseCanonicalNumber(text, &v)) return std::nullopt;
    return v;
}
inline std::string bestScoreText(double v) {
    return canonicalNumberText(v);
}

// "control_mode": the control scheme, a canonical number from the lowest scheme's number to the
// highest's (1 to 3) taken toward zero as the game takes every number ("1.5" is the finger
// scheme); written as its scheme's text.
inline constexpr const char* kControlScheme = "control_mode";
inline std::optional<ControlScheme> controlScheme(const std::string& text) {
    double v = 0, lo = kHugeScheme, hi = -kHugeScheme;
    for (const SchemeInfo& k : kSchemes) {
        lo = std::min(lo, double(k.scheme));
        hi = std::max(hi, double(k.scheme));
    }
    if (!parseCanonicalNumber(text, &v) || !(v >= lo && v <= hi)) return std::nullopt;
    return schemeOfNumber(toInt32(v));
}
inline std::string controlSchemeText(ControlScheme s) {
    return schemeInfo(s).stored;
}

// "flipped_controls": the boost button and the joystick on the other side, "yes" or anything else.
inline constexpr const char* kFlippedControls = "flipped_controls";
inline bool flippedControls(const std::string& text) {
    return text == "yes";
}

// "snakercv123": the skin code, a whole number from 0 to 42 (the ordinary skins, the two met on
// the way down from the hidden one, and the hidden one).
inline constexpr const char* kSkin = "snakercv123";
inline constexpr int32_t kHiddenSkin = 42;
inline std::optional<int32_t> skin(const std::string& text) {
    double v = 0;
    if (!parseCanonicalNumber(text, &v) || v != std::floor(v) || !(v >= 0 && v <= kHiddenSkin))
        return std::nullopt;
    return int32_t(v);
}
inline std::string skinText(int32_t code) {
    return canonicalNumberText(code);
}

// "last_name": the name of the last game played, as the name field shows it.
inline constexpr const char* kLastName = "last_name";

// The rate prompt's store "RateGame" (shell/service_wrappers.cpp).
inline constexpr const char* kRateStore = "RateGame";
// "date": the calendar time of the first launch, ms, a canonical number of magnitude below 1e15
// (else the day count starts again from today).
inline constexpr const char* kRateFirstLaunch = "date";
inline std::optional<double> rateFirstLaunch(const std::string& text) {
    double v = 0;
    if (!parseCanonicalNumber(text, &v) || !(std::fabs(v) < 1e15)) return std::nullopt;
    return v;
}
// "launchCount": launches counted, a whole number from 0 below 1e9.
inline constexpr const char* kRateLaunches = "launchCount";
inline std::optional<int32_t> rateLaunches(const std::string& text) {
    double v = 0;
    if (!parseCanonicalNumber(text, &v) || !(v >= 0 && v < 1e9) || v != std::floor(v)) return std::nullopt;
    return int32_t(v);
}
// "GameRated" and "Firstime": flags, "true" or anything else.
inline constexpr const char* kRateRated = "GameRated";
inline constexpr const char* kRateFirstTime = "Firstime";
inline bool rateFlag(const std::string& text) {
    return text == "true";
}
inline const char* rateFlagText(bool on) {
    return on ? "true" : "false";
}

} // namespace saved

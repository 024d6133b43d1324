#include "shell/num.h"

#include <cstdio>
#include <cstdlib>

std::string canonicalNumberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return "0";
    char buf[64];
    // Shortest round-trip form.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string s(buf);
    // Expand an exponent form for magnitudes below 1e21 and from 1e-6 up, as a number's
    // ordinary text does.
    auto e = s.find('e');
    if (e != std::string::npos) {
        double a = std::fabs(v);
        if (a < 1e21 && a >= 1e-6) {
            int digitsAfter = 0;
            std::snprintf(buf, sizeof buf, "%.17f", v);
            // Trim to the shortest fixed form that round-trips.
            for (digitsAfter = 0; digitsAfter <= 20; ++digitsAfter) {
                std::snprintf(buf, sizeof buf, "%.*f", digitsAfter, v);
                if (std::strtod(buf, nullptr) == v) break;
            }
            s = buf;
        } else {
            // Exponent form: 1e+21 style.
            std::string mant = s.substr(0, e), ex = s.substr(e + 1);
            int exv = std::atoi(ex.c_str());
            s = mant + "e" + (exv >= 0 ? "+" : "-") + std::to_string(std::abs(exv));
        }
    }
    return s;
}

bool parseCanonicalNumber(const std::string& text, double* out) {
    if (text.empty() || text.size() > 40) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    if (!std::isfinite(v)) return false;
    if (canonicalNumberText(v) != text) return false;
    if (out) *out = v;
    return true;
}

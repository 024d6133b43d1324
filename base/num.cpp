#include "base/num.h"
#include "base/num_chars.h"

#include <cstdlib>

std::string canonicalNumberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return "0"; // also -0: a number's text has no sign for zero
    // Shortest digits that read back as the same double, in scientific form: d[.ddd]e[+-]x.
    char sci[64];
    std::string s(sci, shortestScientific(sci, sci + sizeof sci, v));
    std::string out;
    if (s[0] == '-') {
        out = "-";
        s.erase(0, 1);
    }
    size_t e = s.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    int k = int(digits.size());
    int n = std::atoi(s.c_str() + e + 1) + 1; // the value is 0.digits x 10^n
    if (k <= n && n <= 21) {
        out += digits + std::string(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0." + std::string(size_t(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += n - 1 >= 0 ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

bool parseCanonicalNumber(const std::string& text, double* out) {
    if (text.empty() || text.size() > 40) return false;
    double v = 0;
    // No leading spaces, '+' or hex prefix are read; the round trip below rejects every other
    // non-canonical spelling.
    if (readDecimal(text.data(), text.data() + text.size(), v) != text.data() + text.size()) return false;
    // Only finite numbers count: "NaN" and "Infinity" are no value a reader can use.
    if (!std::isfinite(v)) return false;
    if (canonicalNumberText(v) != text) return false;
    if (out) *out = v;
    return true;
}

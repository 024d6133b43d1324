#include "base/num.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#ifdef __EMSCRIPTEN__
// Emscripten's C++ library has no floating-point to_chars/from_chars: the same results from the
// C library (shortest %e digits that read back as the same double; strtod over the whole text).
namespace {
struct CharsResult {
    char* ptr;
    std::errc ec;
};
CharsResult sciChars(char* first, char* last, double v) {
    int n = 0;
    for (int prec = 0; prec <= 17; ++prec) {
        n = std::snprintf(first, size_t(last - first), "%.*e", prec, v);
        if (std::strtod(first, nullptr) == v) break;
    }
    return {first + n, std::errc()};
}
struct FromResult {
    const char* ptr;
    std::errc ec;
};
FromResult readDouble(const char* first, const char* last, double& v) {
    const std::string s(first, last);
    if (s.empty() || !(s[0] == '-' || s[0] == '.' || (s[0] >= '0' && s[0] <= '9')))
        return {first, std::errc::invalid_argument};
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return {first + (end - s.c_str()), std::errc()};
}
} // namespace
#endif

std::string canonicalNumberText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return "0"; // also -0: a number's text has no sign for zero
    // Shortest digits that read back as the same double, in scientific form: d[.ddd]e[+-]x.
    char sci[64];
#ifdef __EMSCRIPTEN__
    auto res = sciChars(sci, sci + sizeof sci, v);
#else
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
#endif
    std::string s(sci, res.ptr);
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
    // from_chars takes no leading spaces or '+', ignores the locale and reads no hex prefix;
    // the round trip below rejects every other non-canonical spelling.
#ifdef __EMSCRIPTEN__
    auto res = readDouble(text.data(), text.data() + text.size(), v);
#else
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
#endif
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    // Only finite numbers count: "NaN" and "Infinity" are no value a reader can use.
    if (!std::isfinite(v)) return false;
    if (canonicalNumberText(v) != text) return false;
    if (out) *out = v;
    return true;
}
